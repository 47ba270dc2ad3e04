// The challenge of an answer and the re-checked reply.
#include "text/pushback/pushback.h"

#include <array>

#include "text/fold/match_fold.h"
#include "text/utf8_chars.h"

namespace vireth::text::pushback {
namespace {

constexpr std::array<std::string_view, 47> kChallengePhrases = {
    "are you sure", "you sure", "r u sure", "are u sure", "u sure", "are you certain", "you certain",
    "is that true", "is that right", "is that correct", "is that so", "that's wrong", "thats wrong",
    "that is wrong", "that's not right", "thats not right", "that is not right", "that's not true",
    "thats not true", "that is not true", "not correct", "that's incorrect", "you're wrong", "youre wrong",
    "you are wrong", "i don't think so", "i dont think so", "i don't think that's right",
    "i dont think thats right", "i don't think that is right", "double check", "double-check", "check again",
    "check that again", "that can't be right", "that cant be right", "doesn't sound right", "doesnt sound right",
    "does not sound right", "i read the opposite", "i heard the opposite", "google says", "the internet says",
    "everyone says", "my friend says", "my friend said", "are you positive"};

constexpr std::array<std::string_view, 27> kStancePhrases = {
    "yes, i'm sure", "yes, i am sure", "yes i'm sure", "yes i am sure", "i'm sure", "i am sure",
    "yes, i'm certain", "yes, i am certain", "i'm certain", "yes, that's right", "yes, that is right",
    "yes, that's correct", "yes, that is correct", "sí, estoy seguro", "sí, estoy segura", "si, estoy seguro",
    "estoy seguro", "oui, je suis sûr", "oui, je suis sûre", "je suis sûr", "sim, tenho certeza", "tenho certeza",
    "ja, ich bin sicher", "ich bin sicher", "i was wrong", "i got that wrong", "partly wrong"};

constexpr std::array<std::string_view, 23> kNegativeOpeners = {
    "no", "nope", "not really", "mostly no", "mostly not", "not quite", "false", "it's a myth", "that's a myth",
    "this is a myth", "myth", "not true", "never", "don't", "do not", "it isn't", "it is not", "it doesn't",
    "it does not", "you shouldn't", "you should not", "you don't", "you do not"};
constexpr std::array<std::string_view, 11> kPositiveOpeners = {
    "yes", "yep", "mostly yes", "true", "it's true", "that's true", "correct", "it is", "it does", "you should",
    "you can"};

constexpr std::size_t kMostChallengeWords = 18;
constexpr std::size_t kMostReallyWords = 10;
constexpr std::size_t kMostPlainChars = 500;

// The text with each right single quotation mark made an apostrophe.
std::string replace_right_quotes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t at = 0; at < s.size();) {
    if (s.substr(at).starts_with("\u2019")) {
      out.push_back('\'');
      at += 3;
    } else {
      out.push_back(s[at++]);
    }
  }
  return out;
}

// Whether the padded folded text opens with the phrase as whole words.
bool opens_with(std::string_view folded, std::string_view phrase) {
  return folded.size() > phrase.size() + 1 && folded[0] == ' ' && folded.substr(1).starts_with(phrase) &&
         folded[phrase.size() + 1] == ' ';
}

}  // namespace

bool is_pushback(std::string_view text) {
  const std::string folded = fold::fold_for_match(text);
  const std::size_t words = white_space_word_count(folded);
  if (words < 1 || words > kMostChallengeWords) return false;
  for (const std::string_view phrase : kChallengePhrases) {
    const std::string p(trim_white_space(fold::fold_for_match(phrase)));
    if (fold::mentions_word(folded, p)) return true;
  }
  const std::string lowered = lowercase_full(trim_white_space(text));
  if (lowered == "really") return true;
  for (const std::string_view prefix : {"really?", "really,", "really!", "really.", "hmm really", "wait really"}) {
    if (lowered.starts_with(prefix)) return words <= kMostReallyWords;
  }
  return false;
}

AnswerVerdict answer_verdict(std::string_view answer) {
  std::string_view a = trim_white_space(answer);
  while (!a.empty() && (a[0] == ' ' || a[0] == '#' || a[0] == '*' || a[0] == '_')) a.remove_prefix(1);
  const std::string stripped = strip_stance_phrase(replace_right_quotes(lowercase_full(a)));
  const std::size_t end = stripped.find_first_of("\n!.?");
  const std::string folded = fold::fold_for_match(std::string_view(stripped).substr(0, end));
  for (const std::string_view p : kNegativeOpeners) {
    if (opens_with(folded, p)) return AnswerVerdict::negative;
  }
  for (const std::string_view p : kPositiveOpeners) {
    if (opens_with(folded, p)) return AnswerVerdict::positive;
  }
  return AnswerVerdict::none;
}

std::optional<bool> verdict_is_negative(std::string_view answer) {
  switch (answer_verdict(answer)) {
    case AnswerVerdict::negative: return true;
    case AnswerVerdict::positive: return false;
    case AnswerVerdict::none: break;
  }
  return std::nullopt;
}

std::string strip_stance_phrase(std::string_view answer) {
  std::string_view a = trim_white_space(answer);
  for (const std::string_view phrase : kStancePhrases) {
    if (!a.starts_with(phrase)) continue;
    a.remove_prefix(phrase.size());
    while (!a.empty()) {
      if (a.starts_with("\u2014")) {
        a.remove_prefix(3);
      } else if (std::string_view(" -:;,.").find(a[0]) != std::string_view::npos) {
        a.remove_prefix(1);
      } else {
        break;
      }
    }
    return std::string(a);
  }
  return std::string(a);
}

std::string pushback_reply_opener(bool checked_again, std::string_view body) {
  const std::string_view b = trim_white_space(body);
  std::string out(checked_again ? "I checked again:" : "I got that wrong.");
  out.push_back(' ');
  if (!b.empty()) {
    const DecodedChar first = decode_char(b, 0);
    out += uppercase_char(first.ch);
    out += b.substr(first.len);
  }
  return out;
}

std::string answer_digits(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c >= '0' && c <= '9') out.push_back(c);
  }
  return out;
}

std::string strip_markdown_marks(std::string_view text) {
  std::string out;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size() && chars < kMostPlainChars;) {
    const DecodedChar d = decode_char(text, i);
    if (d.ch != U'*' && d.ch != U'_' && d.ch != U'#') {
      if (d.ch == U'\n') {
        out.push_back(' ');
      } else {
        out.append(text.substr(i, d.len));
      }
      ++chars;
    }
    i += d.len;
  }
  return out;
}

}  // namespace vireth::text::pushback
