// Letter shaping (see the header).
#include "text/shape/letter_shape.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "text/char_classes.h"
#include "text/shape/matching.h"
#include "text/utf8_chars.h"

namespace vireth::text::shape {
namespace {

constexpr char kDateMark = '\x01';
constexpr char kDropMark = '\0';
constexpr std::size_t kMaxNameBytes = 40;
constexpr std::size_t kMaxBlankChars = 40;

constexpr std::array<std::string_view, 6> kBlankLetterOpenings = {"Dear ", "Hi ", "Hello ", "Hey ", "Good morning ", "Good afternoon "};
constexpr std::array<std::string_view, 12> kRoleWords = {"coach",    "doctor",   "teacher",  "manager",
                                                         "landlord", "landlady", "director", "lecturer",
                                                         "principal", "professor", "supervisor", "headteacher"};
constexpr std::array<std::string_view, 3> kOwnName = {"my name", "your name", "your full name"};
constexpr std::array<std::string_view, 6> kDateWords = {"day", "date", "time", "the date", "today's date", "day of the week"};
constexpr std::array<std::string_view, 6> kNoNameLeft = {"day", "date", "time", "today's date", "date of friday",
                                                         "day of the week"};
constexpr std::array<std::string_view, 9> kDeterminers = {"the ", "your ", "my ", "our ", "a ", "an ", "his ", "her ", "their "};
constexpr std::array<std::string_view, 8> kDatePrepositions = {" on ", " at ", " by ", " from ", " until ", " before ",
                                                               " after ", " for "};

template <std::size_t N>
bool listed_in(const std::array<std::string_view, N>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

struct LetterBlank {
  std::size_t open = 0;   // the "["
  std::size_t close = 0;  // one past the "]"
  std::string inner;      // trimmed
};

bool blank_char(char32_t c) {
  return is_letter_or_digit(c) || c == U' ' || c == U'&' || c == U'\'' || c == U'\u2019' || c == U'-' || c == U'.' ||
         c == U'/';
}

bool acceptable_blank(std::string_view inner) {
  const auto chars = to_scalars(inner);
  return !chars.empty() && chars.size() <= kMaxBlankChars && chars.front() != U'[' && is_upper_letter(chars.front()) &&
         std::all_of(chars.begin(), chars.end(), blank_char);
}

std::vector<LetterBlank> find_blanks(std::string_view line) {
  std::vector<LetterBlank> blanks;
  std::size_t at = 0;
  while ((at = line.find('[', at)) != std::string_view::npos) {
    const auto close = line.find(']', at + 1);
    if (close == std::string_view::npos) break;
    const std::string_view inner = trim_white_space(line.substr(at + 1, close - at - 1));
    if (acceptable_blank(inner)) blanks.push_back({at, close + 1, std::string(inner)});
    at = close + 1;
  }
  return blanks;
}

void replace_every(std::string& s, std::string_view from, std::string_view to) {
  for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

void squeeze_blanks(std::string& s) {
  for (auto at = s.find("  "); at != std::string::npos; at = s.find("  ", at)) s.erase(at, 1);
}

std::string curly_to_straight(std::string s) {
  replace_every(s, "\u2019", "'");
  return s;
}

std::string_view trim_letter_marks(std::string_view s, std::string_view marks) {
  auto strip = [&](std::string_view t) {
    while (true) {
      const auto before = t.size();
      t = trim_white_space(t);
      while (!t.empty() && marks.find(t.front()) != std::string_view::npos) t.remove_prefix(1);
      while (!t.empty() && marks.find(t.back()) != std::string_view::npos) t.remove_suffix(1);
      if (t.size() == before) return t;
    }
  };
  return strip(s);
}

std::string cut_blanks(std::string_view line, const std::vector<LetterBlank>& blanks) {
  std::string rest;
  std::size_t from = 0;
  for (const auto& b : blanks) {
    rest += line.substr(from, b.open - from);
    from = b.close;
  }
  rest += line.substr(from);
  return rest;
}

// What stands in for a blank whose text names something ("[Company Name]" → "the company").
std::string named_thing(std::string_view lower_inner, std::string_view before_lower) {
  std::string t = curly_to_straight(std::string(lower_inner));
  for (const std::string_view lead : {"insert ", "enter ", "add ", "your "})
    while (t.starts_with(lead)) t.erase(0, lead.size());
  std::string out;
  bool done = false;
  for (const std::string_view owner : {"'s name", "'s full name"}) {
    if (!done && t.ends_with(owner)) {
      out = "your " + t.substr(0, t.size() - owner.size());
      done = true;
    }
  }
  if (!done) {
    for (const std::string_view tail : {" name", " number", " here"})
      while (t.ends_with(tail)) t.erase(t.size() - tail.size());
    if (listed_in(kNoNameLeft, t)) return {};
    out = "the " + t;
  }
  const bool determined = std::any_of(kDeterminers.begin(), kDeterminers.end(),
                                      [&](std::string_view d) { return before_lower.ends_with(d); });
  if (determined && (out.starts_with("your ") || out.starts_with("the "))) out.erase(0, out.find(' ') + 1);
  return out;
}

// One line shaped; none when it is dropped.
std::optional<std::string> shape_line(std::string_view line, const std::optional<std::string>& name) {
  const auto blanks = find_blanks(line);
  if (blanks.empty()) return std::string(line);
  const std::string rest(trim_letter_marks(cut_blanks(line, blanks), ",.;:-|"));
  if (rest.empty()) {
    const std::string t = lowercase_full(blanks.front().inner);
    if (blanks.size() == 1 && name && (t == "name" || listed_in(kOwnName, t))) return *name;
    return std::nullopt;
  }
  const std::size_t lead = line.size() - trim_white_space_start(line).size();
  const std::string_view body = line.substr(lead);
  if (body.starts_with("To [") && blanks.size() == 1 && trim_letter_marks(cut_blanks(line, blanks), ",.!:") == "To")
    return std::nullopt;
  std::optional<std::string_view> greeting;
  for (const auto g : kBlankLetterOpenings)
    if (body.starts_with(g)) {
      greeting = g;
      break;
    }

  std::string out(line);
  for (auto b = blanks.rbegin(); b != blanks.rend(); ++b) {
    const std::string t = lowercase_full(b->inner);
    std::string with;
    bool after_greeting = false;
    if (greeting) {
      const std::size_t at = lead + greeting->size();
      after_greeting = b->open == at || (at < line.size() && b->open == at + decode_char(line, at).len);
    }
    if (listed_in(kOwnName, t)) {
      with = name.value_or("");
    } else if (after_greeting) {
      with.clear();
    } else if (listed_in(kDateWords, t) || (to_scalars(t).size() >= 7 && t.starts_with("date of"))) {
      with = std::string(1, kDateMark);
    } else if (t.find("name") != std::string::npos) {
      with = named_thing(t, lowercase_full(line.substr(0, b->open)));
    } else {
      with = std::string(1, kDropMark);
    }
    out.replace(b->open, b->close - b->open, with);
  }
  replace_every(out, " ,", ",");
  squeeze_blanks(out);

  if (greeting && greeting == "Dear " && trim_white_space_start(out).starts_with("Dear,")) {
    const std::string first = curly_to_straight(lowercase_full(blanks.front().inner));
    std::string salutation = "Dear Sir or Madam,";
    for (const std::string_view owner : {"'s name", "'s full name"}) {
      if (!first.ends_with(owner)) continue;
      const std::string role(trim_white_space(std::string_view(first).substr(0, first.size() - owner.size())));
      if (listed_in(kRoleWords, role)) salutation = "Dear " + capitalise_first(role) + ",";
    }
    const auto at = out.find("Dear,");
    out.replace(at, 5, salutation);
  }

  for (const auto word : kDatePrepositions) replace_every(out, std::string(word) + kDateMark, std::string(1, kDateMark));
  std::erase(out, kDateMark);
  replace_every(out, " .", ".");
  replace_every(out, " ,", ",");
  squeeze_blanks(out);

  if (out.find(kDropMark) != std::string::npos) {
    std::string kept;
    for (const auto& sentence : leading_sentences(out, SIZE_MAX)) {
      if (sentence.find(kDropMark) != std::string::npos) continue;
      if (!kept.empty()) kept += ' ';
      kept += sentence;
    }
    out = std::move(kept);
  }
  if (is_blank(out)) return std::nullopt;
  return std::string(trim_white_space_end(out));
}

}  // namespace

std::string shape_letter(std::string_view text, const std::optional<std::string>& user_name) {
  std::optional<std::string> name;
  if (user_name) {
    const std::string_view trimmed = trim_white_space(*user_name);
    if (!trimmed.empty() && trimmed.size() <= kMaxNameBytes) name = std::string(trimmed);
  }
  if (text.ends_with('\n')) text.remove_suffix(1);
  std::vector<std::string> kept;
  std::size_t at = 0;
  while (true) {
    const auto end = text.find('\n', at);
    std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (auto shaped = shape_line(line, name)) kept.push_back(std::move(*shaped));
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  std::string out;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i) out += '\n';
    out += kept[i];
  }
  return out;
}

}  // namespace vireth::text::shape
