// The subject line check and clean-up.
#include "assistant_text/subject/subject_check.h"

#include <algorithm>
#include <array>

#include "text/char_classes.h"
#include "text/fold.h"
#include "text/invented_details.h"
#include "text/shape/matching.h"
#include "text/spelling_style.h"
#include "assistant_text/subject/subject_lines.h"
#include "text/utf8_chars.h"

namespace vireth::text::subject {
namespace {

constexpr std::array<std::string_view, 12> kFaultNames = {
    "empty",   "placeholder", "lost_detail", "invented", "too_short", "too_many_words",
    "too_long", "spammy",     "all_caps",    "emoji",    "prefix",    "full_stop"};
constexpr std::array<std::string_view, 17> kSpamPhrases = {
    "urgent", "free", "act now", "limited time", "guaranteed", "guarantee", "winner", "cash", "click here",
    "buy now", "special offer", "100%", "important!!", "!!", "asap", "don't miss", "last chance"};
constexpr std::array<std::string_view, 7> kReplyPrefixes = {"re:", "fwd:", "fw:", "tr:", "aw:", "wg:", "rv:"};
constexpr std::array<std::string_view, 3> kContinuity = {"again", "still", "anymore"};
constexpr std::size_t kFewestSubjectWords = 3;
constexpr std::size_t kMostSubjectWords = 7;
constexpr std::size_t kMostSubjectChars = 50;

bool is_emoji(char32_t c) {
  return (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x2600 && c <= 0x27BF) || (c >= 0x2B00 && c <= 0x2BFF) ||
         c == 0x200D || c == 0xFE0F;
}

bool is_subject_letter(char32_t c) { return is_ascii_letter(c) || is_alphabetic(c); }
bool is_subject_lower(char32_t c) { return (c >= U'a' && c <= U'z') || is_lowercase(c); }
bool is_piece_char(char32_t c) { return is_ascii_alnum(c) || is_alphabetic(c) || is_numeric(c) || c == U'\''; }
bool is_core_char(char32_t c) { return is_ascii_alnum(c) || is_alphabetic(c) || is_numeric(c); }

// Letters and whether one of them is lower case.
struct LetterCount {
  std::size_t letters = 0;
  bool lower = false;
};
LetterCount count_letters(std::string_view s) {
  LetterCount n;
  for (const char32_t c : to_scalars(s)) {
    if (!is_subject_letter(c)) continue;
    ++n.letters;
    n.lower = n.lower || is_subject_lower(c);
  }
  return n;
}

bool holds(std::span<const std::string> list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

bool is_wrapping_mark(std::string_view s, std::size_t at, std::size_t* len) {
  for (const std::string_view m : {"\"", "*", "_", "`", "\u201C", "\u201D"}) {
    if (s.substr(at).starts_with(m)) {
      *len = m.size();
      return true;
    }
  }
  return false;
}

std::string_view unwrap(std::string_view s) {
  std::size_t len = 0;
  while (!s.empty() && is_wrapping_mark(s, 0, &len)) s.remove_prefix(len);
  bool trimmed = true;
  while (trimmed && !s.empty()) {
    trimmed = false;
    for (const std::string_view m : {"\"", "*", "_", "`", "\u201C", "\u201D"}) {
      if (s.ends_with(m)) {
        s.remove_suffix(m.size());
        trimmed = true;
        break;
      }
    }
  }
  return s;
}

std::string cased_word(std::string_view word, std::size_t index, bool all_caps, bool english,
                       std::span<const std::string> names) {
  const std::string_view core = trim_outside(word, is_core_char);
  const std::size_t plain = core.find('\'');
  const std::size_t curly = core.find("\u2019");
  const std::string_view before_apostrophe = core.substr(0, std::min(plain, curly));
  const bool name = holds(names, lowercase_full(before_apostrophe));
  const LetterCount core_letters = count_letters(core);
  const bool shouts = core_letters.letters >= 4 && !core_letters.lower;
  std::string out(word);
  if ((shouts && !name) || all_caps) out = lowercase_full(out);
  if (index == 0) return shape::capitalise_first(out);
  if (!english) return out;
  const std::string_view out_core = trim_outside(out, is_core_char);
  if (out_core.empty()) return out;
  const std::u32string chars = to_scalars(out_core);
  if (is_upper_letter(chars[0])) {
    const bool inner_capital = std::any_of(chars.begin() + 1, chars.end(), is_upper_letter);
    const bool digit = std::any_of(chars.begin(), chars.end(), [](char32_t c) { return is_numeric(c) || is_ascii_digit(c); });
    const std::size_t p = out_core.find('\'');
    const std::size_t q = out_core.find("\u2019");
    const bool lone_i = out_core.substr(0, std::min(p, q)) == "I";
    const std::string lower_core = lowercase_full(out_core);
    const bool calendar = std::find(kCalendarWords.begin(), kCalendarWords.end(), lower_core) != kCalendarWords.end();
    if (inner_capital || name || lone_i || calendar || digit) return out;
    return lowercase_full(out);
  }
  return name ? shape::capitalise_first(out) : out;
}

}  // namespace

std::string_view subject_fault_name(SubjectFault fault) { return kFaultNames[static_cast<std::size_t>(fault)]; }

std::vector<std::string> word_pieces(std::string_view text) {
  std::vector<std::string> pieces(1);
  for (std::size_t i = 0; i < text.size();) {
    const DecodedChar d = decode_char(text, i);
    if (is_piece_char(d.ch)) {
      pieces.back().append(text.substr(i, d.len));
    } else {
      pieces.emplace_back();
    }
    i += d.len;
  }
  return pieces;
}

std::vector<SubjectFault> check_subject_line(std::string_view candidate, std::string_view request,
                                             std::string_view extra_known) {
  const std::string_view s = trim_white_space(candidate);
  if (s.empty()) return {SubjectFault::empty};
  std::vector<SubjectFault> faults;
  if (s.find('[') != std::string_view::npos || s.find(']') != std::string_view::npos) {
    faults.push_back(SubjectFault::placeholder);
  }
  const std::vector<std::string> said = subject_time_words(request);
  const std::vector<std::string> has = word_pieces(fold_accents_and_quotes(s));
  if (!said.empty()) {
    if (std::any_of(said.begin(), said.end(), [&](const std::string& w) { return !holds(has, w); })) {
      faults.push_back(SubjectFault::lost_detail);
    }
    for (const std::string_view w : kContinuity) {
      if (holds(has, w) && !holds(said, w)) {
        faults.push_back(SubjectFault::invented);
        break;
      }
    }
  } else if (std::any_of(kContinuity.begin(), kContinuity.end(), [&](std::string_view w) { return holds(has, w); })) {
    faults.push_back(SubjectFault::invented);
  }
  const std::size_t words = white_space_word_count(s);
  if (words < kFewestSubjectWords) faults.push_back(SubjectFault::too_short);
  if (words > kMostSubjectWords) faults.push_back(SubjectFault::too_many_words);
  if (char_count(s) > kMostSubjectChars) faults.push_back(SubjectFault::too_long);
  if (!invented_details(request, extra_known, s).empty()) faults.push_back(SubjectFault::invented);
  const std::string lower = lowercase_full(s);
  const std::string lower_request = lowercase_full(request);
  for (const std::string_view spam : kSpamPhrases) {
    if (lower.find(spam) != std::string::npos && lower_request.find(spam) == std::string::npos) {
      faults.push_back(SubjectFault::spammy);
      break;
    }
  }
  const LetterCount letters = count_letters(s);
  if (letters.letters > 3 && !letters.lower) faults.push_back(SubjectFault::all_caps);
  const std::u32string chars = to_scalars(s);
  if (std::any_of(chars.begin(), chars.end(), is_emoji)) faults.push_back(SubjectFault::emoji);
  if ((lower.size() >= 3 && (lower.starts_with("re:") || lower.starts_with("fw:"))) ||
      (lower.size() >= 4 && lower.starts_with("fwd:"))) {
    faults.push_back(SubjectFault::prefix);
  }
  if (s.ends_with('.') && !s.ends_with("...")) faults.push_back(SubjectFault::full_stop);
  return faults;
}

std::optional<std::string_view> SubjectFaultTexts::next() {
  while (!rest_.empty()) {
    const SubjectFault fault = rest_.front();
    rest_ = rest_.subspan(1);
    switch (fault) {
      case SubjectFault::empty: return "there was none";
      case SubjectFault::placeholder: case SubjectFault::invented: return "it stated a detail I did not give";
      case SubjectFault::lost_detail: return "it left out a word I said";
      case SubjectFault::too_short: return "it was too short";
      case SubjectFault::too_many_words: case SubjectFault::too_long: return "it was too long";
      case SubjectFault::spammy: return "it sounded like an advert";
      default: break;
    }
  }
  return std::nullopt;
}

std::string clean_subject_line(const SubjectContext& context, std::string_view candidate) {
  std::u32string kept;
  for (const char32_t c : to_scalars(candidate)) {
    if (!is_emoji(c)) kept.push_back(c);
  }
  const std::string plain = from_scalars(kept);
  std::string text;
  for (const std::string_view w : char_runs(plain, [](char32_t c) { return !is_white_space(c); })) {
    if (!text.empty()) text.push_back(' ');
    text += w;
  }
  std::string_view t = text;
  for (bool again = true; again;) {
    again = false;
    t = trim_white_space(unwrap(trim_white_space(t)));
    const std::string lower = lowercase_full(t);
    if (lower.size() < 3) break;
    for (const std::string_view prefix : kReplyPrefixes) {
      if (lower.starts_with(prefix) && t.size() >= prefix.size()) {
        t.remove_prefix(prefix.size());
        again = true;
        break;
      }
    }
  }
  while ((t.ends_with('.') || t.ends_with('!')) && !t.ends_with("...")) {
    t.remove_suffix(1);
    t = trim_white_space_end(t);
  }
  const std::vector<std::string> names = subject_tokens(context.request);
  const LetterCount letters = count_letters(t);
  const bool all_caps = letters.letters >= 4 && !letters.lower;
  std::string out;
  std::size_t index = 0;
  for (std::size_t at = 0; at <= t.size();) {
    const std::size_t blank = std::min(t.find(' ', at), t.size());
    if (!out.empty() || index > 0) out.push_back(' ');
    out += cased_word(t.substr(at, blank - at), index, all_caps, context.english, names);
    ++index;
    at = blank + 1;
  }
  const std::string cleaned(trim_white_space(out));
  if (!looks_english(cleaned)) return cleaned;
  return apply_spelling_style(cleaned, context.spelling == SpellingStyle::american);
}

}  // namespace vireth::text::subject
