// Screen item extraction and copy (see screen_items.h).
#include "assistant_text/extract/screen_items.h"

#include <algorithm>
#include <set>

#include "text/char_classes.h"
#include "assistant_text/extract/item_words.h"
#include "assistant_text/extract/recognisers.h"
#include "text/shape/matching.h"
#include "text/shape/text_pieces.h"
#include "text/utf8_chars.h"

namespace vireth::text::extract {
namespace {

constexpr char32_t kNaira = U'\u20A6';
constexpr std::string_view kCheckLookalikes = "0Oo1lI";

std::vector<std::string> candidates_of(std::string_view text, ScreenItemKind kind) {
  switch (kind) {
    case ScreenItemKind::phone: return find_phone_numbers(text);
    case ScreenItemKind::email: return find_email_addresses(text);
    case ScreenItemKind::link: return find_links(text);
    case ScreenItemKind::date: return find_dates(text);
    case ScreenItemKind::amount: return find_amounts(text);
    case ScreenItemKind::address: return find_addresses(text);
    case ScreenItemKind::table: return find_tables(text);
    case ScreenItemKind::code: return find_codes(text);
  }
  return {};
}

std::string duplicate_key(std::string_view item, ScreenItemKind kind) {
  switch (kind) {
    case ScreenItemKind::phone: {
      std::string digits;
      for (const char c : item)
        if (c >= '0' && c <= '9') digits += c;
      return digits;
    }
    case ScreenItemKind::email:
    case ScreenItemKind::link:
    case ScreenItemKind::code: return lowercase_full(item);
    default: return lowercase_full(shape::single_blanks(item));
  }
}

bool amount_start(char32_t c) { return (c >= U'0' && c <= U'9') || is_currency_sign(c); }

// A row read from a picture with one cell fewer than the header: the first cell holding a blank
// before an amount is split there.
std::string repair_table_rows(std::string_view table) {
  const auto lines = item_lines(table);
  if (lines.empty()) return std::string(table);
  const auto h = static_cast<std::size_t>(std::ranges::count(lines.front(), '\t'));
  std::string out(lines.front());
  for (std::size_t li = 1; li < lines.size(); ++li) {
    std::vector<std::string> cells;
    for (std::size_t p = 0;;) {
      const std::size_t q = lines[li].find('\t', p);
      cells.emplace_back(lines[li].substr(p, q == std::string_view::npos ? std::string_view::npos : q - p));
      if (q == std::string_view::npos) break;
      p = q + 1;
    }
    if (cells.size() == h) {
      for (std::size_t c = 0; c < cells.size(); ++c) {
        const std::string& cell = cells[c];
        std::size_t split = std::string::npos;
        for (std::size_t p = 1; p + 1 < cell.size(); ++p)
          if (cell[p] == ' ' && amount_start(decode_char(cell, p + 1).ch)) {
            split = p;
            break;
          }
        if (split == std::string::npos) continue;
        std::string right = cell.substr(split + 1);
        cells[c] = std::string(trim_white_space_end(std::string_view(cell).substr(0, split)));
        cells.insert(cells.begin() + static_cast<std::ptrdiff_t>(c) + 1, std::move(right));
        break;
      }
    }
    out += '\n';
    for (std::size_t c = 0; c < cells.size(); ++c) out += (c ? "\t" : "") + cells[c];
  }
  return out;
}

}  // namespace

std::optional<ScreenItemKind> screen_item_kind_named(std::string_view name) {
  for (std::size_t k = 0; k < kScreenItemKindNames.size(); ++k)
    if (kScreenItemKindNames[k] == name) return static_cast<ScreenItemKind>(k);
  return std::nullopt;
}

std::string normalise_picture_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t p = 0; p < text.size();) {
    const auto d = decode_char(text, p);
    switch (d.ch) {
      case U'\u2010': case U'\u2011': case U'\u2012': case U'\u2013': out += '-'; break;
      case U'\u00A0': case U'\u2007': case U'\u2009': case U'\u202F': out += ' '; break;
      case U'\r': out += '\n'; break;
      default: out.append(text.substr(p, d.len));
    }
    p += d.len;
  }
  return out;
}

std::string restore_naira_sign(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t p = 0; p < text.size(); ++p) {
    const char c = text[p];
    if (c == 'N' && (p == 0 || !letter_or_digit(char_before(text, p))) && p + 1 < text.size() && text[p + 1] >= '0' &&
        text[p + 1] <= '9') {
      const std::string_view rest = text.substr(p + 1);
      const auto len = scan_amount_number(rest);
      const auto digits = len ? std::ranges::count_if(rest.substr(0, *len), [](char d) { return d >= '0' && d <= '9'; }) : 0;
      if (len && digits >= 3 && (*len == rest.size() || !letter_or_digit(decode_char(rest, *len).ch))) {
        append_char(out, kNaira);
        continue;
      }
    }
    out += c;
  }
  return out;
}

bool needs_checking(std::string_view item) {
  if (item.find("\u20A6") != std::string_view::npos) return true;
  for (const auto word : shape::split_words(item)) {
    bool letter = false;
    for (std::size_t p = 0; p < word.size(); p += decode_char(word, p).len) letter = letter || is_letter(decode_char(word, p).ch);
    const bool digit = std::ranges::any_of(word, [](char c) { return c >= '0' && c <= '9'; });
    const bool lookalike = word.find_first_of(kCheckLookalikes) != std::string_view::npos;
    if (letter && digit && lookalike) return true;
  }
  return false;
}

std::vector<std::string> extract_items_of_kind(std::string_view text, ScreenItemKind kind) {
  const std::string clean = normalise_picture_chars(text);
  std::vector<std::string> items;
  std::set<std::string> keys;
  for (auto& candidate : candidates_of(clean, kind)) {
    const std::string_view item = trim_white_space(candidate);
    if (item.empty()) continue;
    if (keys.insert(duplicate_key(item, kind)).second) items.emplace_back(item);
  }
  return items;
}

ScreenCopyOutcome extract_from_screen_text(std::string_view text, ScreenItemKind kind, bool from_picture,
                                           const std::function<bool(std::string_view)>& write_plain_text) {
  ScreenCopyOutcome outcome{.kind = std::string(screen_item_kind_name(kind))};
  std::vector<std::string> items;
  if (!from_picture) {
    items = extract_items_of_kind(text, kind);
  } else {
    items = extract_items_of_kind(restore_naira_sign(normalise_picture_chars(text)), kind);
    if (kind == ScreenItemKind::table)
      for (auto& table : items) table = repair_table_rows(table);
    outcome.check = std::ranges::any_of(items, [](const std::string& i) { return needs_checking(i); });
  }
  if (items.empty()) return outcome;
  const std::string_view separator = kind == ScreenItemKind::table ? "\n\n" : "\n";
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (k) outcome.joined += separator;
    outcome.joined += items[k];
  }
  outcome.copied = true;
  outcome.count = items.size();
  outcome.written = write_plain_text && write_plain_text(outcome.joined);
  return outcome;
}

std::string screen_copy_log_line(const ScreenCopyOutcome& outcome, bool from_picture) {
  const auto flag = [](bool b) { return b ? "true" : "false"; };
  return "Screen copy: kind " + outcome.kind + ", " + std::to_string(outcome.count) + " items, from picture " +
         flag(from_picture) + ", check " + flag(outcome.check);
}

std::optional<std::string_view> WordWalk::next_word() {
  const auto inside = [](char32_t c) { return c == U'\'' || letter_or_digit(c); };
  while (pos_ < text_.size() && !inside(decode_char(text_, pos_).ch)) pos_ += decode_char(text_, pos_).len;
  if (pos_ >= text_.size()) return std::nullopt;
  const std::size_t start = pos_;
  while (pos_ < text_.size() && inside(decode_char(text_, pos_).ch)) pos_ += decode_char(text_, pos_).len;
  return text_.substr(start, pos_ - start);
}

}  // namespace vireth::text::extract
