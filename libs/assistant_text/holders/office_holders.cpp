// The office-holders table parser, the row lookups by place and by label, and the dated answer
// and note texts with the sentence for stale rows.
#include "assistant_text/holders/office_holders.h"

#include <algorithm>

#include "text/char_classes.h"
#include "text/fold/match_fold.h"
#include "text/shape/matching.h"
#include "text/utf8_chars.h"

namespace vireth::text::holders {
namespace {

constexpr std::string_view kHolderMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                              "July",    "August",   "September", "October", "November", "December"};
constexpr std::string_view kPresidentialLabels[] = {"president", "presidency"};
constexpr std::string_view kPremierLabels[] = {"prime minister", "pm", "premier", "chancellor", "taoiseach"};
constexpr std::string_view kPremierLabelsElse[] = {"chief minister", "president of the government"};
constexpr std::string_view kMonarchLabels[] = {"king",    "queen",  "monarch",    "emperor",      "emir",
                                               "sultan",  "grand duke", "royal family", "crown"};
constexpr std::string_view kMonarchLabelsElse[] = {"prince"};
constexpr std::string_view kStaleSentence = " This may have changed since then.";
constexpr std::int64_t kStaleAfterDays = 60;

std::string folded_trimmed(std::string_view text) {
  return std::string(trim_white_space(fold::fold_for_match(text)));
}

std::optional<std::int64_t> holder_decimal(std::string_view piece) {
  if (piece.starts_with('+')) piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
    if (value > (INT64_MAX - (c - '0')) / 10) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Days since 1970-01-01 on the proleptic Gregorian calendar (any day 1 to 31 of any month).
std::int64_t day_number(const CalendarDate& d) {
  const std::int64_t y = d.year - (d.month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = (d.month + 9) % 12;
  const std::int64_t doy = (153 * mp + 2) / 5 + d.day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::string month_and_year(const CalendarDate& d) {
  return std::string(kHolderMonths[d.month - 1]) + " " + std::to_string(d.year);
}

std::string without_parentheses(std::string_view label) {
  std::string out;
  int depth = 0;
  for (char c : label) {
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth > 0) --depth;
    } else if (depth == 0) {
      out += c;
    }
  }
  return out;
}

std::string replace_holder_marks(std::string_view text, std::string_view holder) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find("{h}", start);
    out.append(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    out.append(holder);
    start = at + 3;
  }
  return out;
}

std::string since_suffix(std::string_view since_raw) {
  const std::string_view since = trim_white_space(since_raw);
  const bool four_digits =
      since.size() == 4 && std::all_of(since.begin(), since.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (four_digits) return " (in office since " + std::string(since) + ")";
  if (since.size() > 6 && since[4] == '-')
    if (const auto date = parse_ymd(since)) return " (in office since " + month_and_year(*date) + ")";
  return {};
}

RowRefs rows_with_labels(const RowRefs& rows, std::span<const std::string_view> first,
                         std::span<const std::string_view> second) {
  RowRefs out;
  for (const auto& row : rows)
    if (label_mentions_any(row.get().label, first) || label_mentions_any(row.get().label, second))
      out.push_back(row);
  return out;
}

}  // namespace

std::vector<std::string> alias_entries(std::string_view column) {
  std::vector<std::string> out;
  for (std::string_view piece : split_pieces(column, "|")) {
    std::string alias = folded_trimmed(piece);
    if (!alias.empty()) out.push_back(std::move(alias));
  }
  return out;
}

std::vector<HolderRow> parse_office_holders(std::string_view text) {
  std::vector<HolderRow> rows;
  for (std::string_view line : split_pieces(text, "\n")) {
    while (line.ends_with('\r')) line.remove_suffix(1);
    if (trim_white_space(line).empty() || line.starts_with('#') || line.starts_with("kind\t")) continue;
    const auto fields = split_pieces(line, "\t");
    if (fields.size() < 10 || trim_white_space(fields[5]).empty()) continue;
    const auto field = [&](std::size_t i) { return std::string(trim_white_space(fields[i])); };
    rows.push_back(HolderRow{field(0), field(1), alias_entries(fields[2]), field(3), field(4), field(5), field(6),
                             field(7), field(8), field(9)});
  }
  return rows;
}

std::optional<std::string> find_place_row(std::span<const HolderRow> rows, std::string_view folded_question,
                                          std::string_view kind, std::string_view other_kind) {
  const HolderRow* best = nullptr;
  std::size_t best_length = 0;
  for (const HolderRow& row : rows) {
    if (row.kind != kind && (other_kind.empty() || row.kind != other_kind)) continue;
    for (const std::string& alias : row.aliases) {
      const std::string probe = folded_trimmed(alias);
      if (!fold::mentions_word(folded_question, probe)) continue;
      if (!best || probe.size() > best_length) {
        best = &row;
        best_length = probe.size();
      }
    }
  }
  if (!best) return std::nullopt;
  return best->name;
}

RowRefs rows_named(std::span<const HolderRow> rows, std::string_view name) {
  RowRefs out;
  for (const HolderRow& row : rows)
    if (row.name == name) out.push_back(row);
  return out;
}

bool mentions_any(std::string_view folded, std::span<const std::string_view> phrases) {
  return std::any_of(phrases.begin(), phrases.end(),
                     [&](std::string_view p) { return fold::mentions_word(folded, folded_trimmed(p)); });
}

bool label_mentions_any(std::string_view text, std::span<const std::string_view> phrases) {
  return mentions_any(fold::fold_for_match(text), phrases);
}

RowRefs presidential_rows(const RowRefs& rows) { return rows_with_labels(rows, kPresidentialLabels, {}); }
RowRefs premier_rows(const RowRefs& rows) { return rows_with_labels(rows, kPremierLabels, kPremierLabelsElse); }
RowRefs monarch_rows(const RowRefs& rows) { return rows_with_labels(rows, kMonarchLabels, kMonarchLabelsElse); }

std::optional<CalendarDate> parse_ymd(std::string_view text) {
  text = trim_white_space(text);
  const std::size_t first = text.find('-');
  if (first == std::string_view::npos) return std::nullopt;
  const auto year = holder_decimal(text.substr(0, first));
  if (!year) return std::nullopt;
  const std::string_view rest = text.substr(first + 1);
  const std::size_t second = rest.find('-');
  const auto month = holder_decimal(rest.substr(0, second));
  if (!month) return std::nullopt;
  std::optional<std::int64_t> day = 1;
  if (second != std::string_view::npos) {
    std::string_view piece = rest.substr(second + 1);
    if (piece.empty()) return std::nullopt;
    if (piece.size() > 2 && (static_cast<unsigned char>(piece[2]) & 0xC0) != 0x80) piece = piece.substr(0, 2);
    day = holder_decimal(piece);
  }
  if (!day || *month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
  return CalendarDate{*year, static_cast<int>(*month), static_cast<int>(*day)};
}

std::optional<std::string_view> next_year_word(std::string_view text, std::size_t& position) {
  while (position < text.size()) {
    while (position < text.size() && is_white_space(decode_char(text, position).ch))
      position += decode_char(text, position).len;
    const std::size_t start = position;
    while (position < text.size() && !is_white_space(decode_char(text, position).ch))
      position += decode_char(text, position).len;
    const std::string_view word = text.substr(start, position - start);
    if (word.size() == 4 && (word[0] == '1' || word[0] == '2') &&
        std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return word;
  }
  return std::nullopt;
}

std::string strip_leading_the(std::string_view text) {
  if (text.size() >= 4 && text.starts_with("the ")) return std::string(text.substr(4));
  return std::string(text);
}

std::string holder_phrase(const HolderRow& row) {
  if (row.label.starts_with('~')) return replace_holder_marks(std::string_view(row.label).substr(1), row.holder);
  const std::string name = strip_leading_the(row.name);
  if (row.kind == "title") {
    if (row.role == "award") return "the most recent " + name + " (" + row.since + ") went to " + row.holder;
    if (row.role == "champion") return "the " + name + " is " + row.holder + " (" + row.since + ")";
    return "the most recent " + name + " (" + row.since + ") was won by " + row.holder;
  }
  if (row.name.empty()) return "the " + row.label + " is " + row.holder;
  if (fold::fold_for_match(without_parentheses(row.label)).find(" of ") != std::string::npos)
    return row.name + "'s " + row.label + " is " + row.holder;
  return "the " + row.label + " of " + row.name + " is " + row.holder;
}

HolderAnswer holder_answer_text(const RowRefs& rows, const std::optional<std::string>& missing_label,
                                std::string_view today) {
  HolderAnswer out;
  if (rows.empty()) return out;
  std::string_view as_of = rows.front().get().as_of;
  for (const auto& row : rows)
    if (std::string_view(row.get().as_of) < as_of) as_of = row.get().as_of;
  const auto as_of_date = parse_ymd(as_of);
  const std::string date_text = as_of_date ? month_and_year(*as_of_date) : std::string(as_of);
  if (const auto now = parse_ymd(today); now && as_of_date)
    out.stale = day_number(*now) - day_number(*as_of_date) > kStaleAfterDays;

  std::string holders;
  if (rows.size() == 1) {
    const HolderRow& row = rows.front();
    holders = holder_phrase(row);
    if (row.kind != "title") holders += since_suffix(row.since);
  } else {
    for (const auto& row : rows) {
      if (!holders.empty()) holders += ", and ";
      holders += holder_phrase(row);
    }
  }
  if (missing_label) {
    const std::string& place = rows.front().get().name;
    std::string capitalised = place;
    if (!place.empty()) {
      const auto first = decode_char(place, 0);
      capitalised = uppercase_char(first.ch) + place.substr(first.len);
    }
    out.text = capitalised + " has no " + *missing_label + ". ";
  }
  out.text += "As of " + date_text + ", " + holders + ".";
  for (const auto& row : rows) {
    const std::string_view note = trim_white_space(row.get().note);
    if (!note.empty()) out.text += " " + std::string(note);
  }
  if (out.stale) out.text += kStaleSentence;
  return out;
}

std::string holder_note(std::string_view answer) {
  return "(From Vireth's dated table: " + std::string(answer) +
         " Use this; never name anyone else as the current holder.)";
}

HolderReply holder_reply(const RowRefs& rows, const std::optional<std::string>& missing_label, bool who_shape,
                         std::string_view today) {
  HolderAnswer answer = holder_answer_text(rows, missing_label, today);
  if (who_shape) return HolderReply{HolderReplyKind::Direct, std::move(answer.text), answer.stale};
  return HolderReply{HolderReplyKind::Note, holder_note(answer.text), false};
}

}  // namespace vireth::text::holders
