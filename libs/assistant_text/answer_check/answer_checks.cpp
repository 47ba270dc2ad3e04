// The single tests of an Ask answer (cannot phrases, cannot-determine replies, no-mistakes claims,
// topic match, repetition, a missing figure) and the check that finds its first problem.
#include "assistant_text/answer_check/answer_checks.h"

#include <algorithm>
#include <map>
#include <vector>

#include "text/char_classes.h"
#include "text/dated/dated_facts.h"
#include "text/fold.h"
#include "text/fold/match_fold.h"
#include "text/general_words.h"
#include "text/helper_aliases.h"
#include "text/identity/identity_gate.h"
#include "text/shape/language_questions.h"
#include "text/talk/language.h"
#include "text/utf8_chars.h"

namespace vireth::text::answer_check {
namespace {

constexpr std::string_view kCannotPhrases[] = {
    "i cannot check", "i can't check", "i cannot provide", "i can't provide", "i cannot give", "i can't give",
    "i cannot access", "i can't access", "i cannot tell you", "i can't tell you", "i am unable to", "i'm unable to",
    "i don't have access", "i do not have access", "i don't have real-time", "i do not have real-time",
    "i don't have the ability", "i do not have the ability", "unfortunately, i cannot", "unfortunately, i can't",
    "sorry, i cannot", "sorry, i can't", "i cannot choose", "i can't choose", "i cannot pick", "i can't pick",
    "i cannot select", "i can't select", "i cannot decide", "i can't decide", "i cannot make that decision",
    "i can't make that decision", "as an ai"};

constexpr std::string_view kMissingText[] = {
    "the text does not", "the text doesn't", "the text did not", "this text does not", "this text doesn't",
    "the provided text", "the text provided", "the text you provided", "the text you've provided",
    "the text you have provided", "the given text", "the text given", "provided passage", "the passage does not",
    "the passage doesn't", "provided context", "the context provided", "the context does not",
    "the context doesn't", "does not contain information", "doesn't contain information",
    "does not contain any information", "doesn't contain any information", "contains no information",
    "not mentioned in the text", "not covered in the text", "the text doesn't cover", "the text does not cover",
    "the content does not", "the content doesn't", "the provided content", "the content provided"};

constexpr std::string_view kCannotDetermine[] = {"cannot determine", "can't determine", "unable to determine",
                                                 "not possible to determine", "no information about"};

constexpr std::string_view kNeverGivenText[] = {
    "this text", "the text you", "the text above", "the above text", "the passage", "this passage", "the excerpt",
    "this excerpt", "you provided", "you've provided", "you have provided", "you shared", "you've shared",
    "you have shared", "provide the text", "share the text", "paste the text", "more context", "the document you"};

constexpr std::string_view kNoMistakes[] = {
    "there are no spelling", "there are no mistakes", "there are no errors", "there are no grammar",
    "there is no mistake", "there is no error", "no spelling mistakes", "no spelling errors", "no grammatical errors",
    "no mistakes", "no errors", "all spelled correctly", "spelled correctly", "nothing wrong", "is correct as written"};

constexpr std::string_view kCorrections[] = {"should be", "the only error", "the only mistake", "misspelled",
                                             "misspelt", "is a typo", "instead of", "is incorrect", "spelling of"};


std::string unified_lower(std::string_view text) {
  std::string out(text);
  for (std::string_view mark : {"\u2019", "\u2018"})
    for (auto at = out.find(mark); at != std::string::npos; at = out.find(mark, at + 1)) out.replace(at, mark.size(), "'");
  std::replace(out.begin(), out.end(), '`', '\'');
  return lowercase_full(out);
}

template <std::size_t N>
bool contains_any_of(std::string_view text, const std::string_view (&list)[N]) {
  return std::any_of(std::begin(list), std::end(list), [&](std::string_view p) { return text.find(p) != std::string_view::npos; });
}

std::string padded_words(const std::vector<std::string>& words) {
  std::string out = " ";
  for (const std::string& w : words) out += w + " ";
  return out;
}

std::size_t stem_length(std::string_view w) {
  std::size_t n = w.size();
  bool cut = false;
  if (n >= 7 && w.ends_with("ing")) {
    n -= 3;
    cut = true;
  } else if (n >= 6 && (w.ends_with("ed") || w.ends_with("es"))) {
    n -= 2;
    cut = true;
  } else if (n >= 5 && w.ends_with('s')) {
    n -= 1;
    cut = true;
  }
  if (cut && n >= 5 && w[n - 1] == 'e') --n;
  if (!cut && n >= 5 && w.ends_with('e')) --n;
  return n;
}

bool words_match(const std::string& q, const std::string& w) {
  const std::size_t sq = stem_length(q), sw = stem_length(w);
  const std::size_t stem = std::min(sq, sw);
  if (sq >= 3 && sw >= 3 && q.compare(0, stem, w, 0, stem) == 0) return true;
  if (q == w) return true;
  const std::u32string a = to_scalars(q), b = to_scalars(w);
  const std::u32string& shorter = a.size() <= b.size() ? a : b;
  const std::u32string& longer = a.size() <= b.size() ? b : a;
  if (shorter.size() >= 3 && longer.starts_with(shorter)) return true;
  return a.size() >= 5 && b.size() >= 5 && a.substr(0, 5) == b.substr(0, 5);
}

bool outside_white_space(char32_t c) { return !is_white_space(c); }

}  // namespace

std::string_view answer_problem_log_name(AnswerProblem problem) {
  static constexpr std::string_view kNames[] = {"empty",     "refusal",  "meta",          "loop",         "language",
                                                "gibberish", "off_topic", "no_number",    "contradiction", "question_only",
                                                "no_lean",   "live_decline", "identity",  "leak",          "none"};
  const auto index = static_cast<std::size_t>(problem);
  return index < std::size(kNames) ? kNames[index] : "none";
}

bool opens_with_cannot_phrase(std::string_view answer) {
  const std::string a = unified_lower(answer);
  std::size_t i = 0;
  while (i < a.size() && !is_alphanumeric(decode_char(a, i).ch)) i += decode_char(a, i).len;
  const std::string_view rest = std::string_view(a).substr(i);
  return std::any_of(std::begin(kCannotPhrases), std::end(kCannotPhrases),
                     [&](std::string_view p) { return rest.starts_with(p); });
}

bool is_cannot_determine_reply(const AnswerCheckInput& input, std::string_view answer) {
  const std::string a = unified_lower(answer);
  if (contains_any_of(a, kMissingText)) return true;
  const std::u32string chars = to_scalars(a);
  const std::string head = from_scalars(std::u32string_view(chars).substr(0, 160));
  if (contains_any_of(head, kCannotDetermine)) return true;
  if (input.has_context) return false;
  const std::string q = padded_words(fold::normalise_apostrophes(unified_lower(input.question)));
  const std::string w = padded_words(fold::normalise_apostrophes(a));
  for (std::string_view phrase : kNeverGivenText) {
    const std::string probe = " " + std::string(phrase) + " ";
    if (w.find(probe) != std::string::npos && q.find(probe) == std::string::npos) return true;
  }
  return false;
}

bool claims_no_mistakes(std::string_view answer) {
  const std::string lowered = unified_lower(answer);
  const std::string_view b = trim_white_space_start(lowered);
  const std::string_view line = b.substr(0, b.find('\n'));
  const auto stop = line.find(". ");
  const std::string_view head = stop == std::string_view::npos ? line : line.substr(0, stop + 1);
  if (!contains_any_of(head, kNoMistakes)) return false;
  return contains_any_of(b.substr(head.size()), kCorrections);
}

bool answer_matches_question(std::string_view question, std::string_view answer) {
  std::vector<std::string> content;
  for (std::string word : fold::normalise_apostrophes(question)) {
    while (word.ends_with("'s")) word.resize(word.size() - 2);
    if (char_count(word) < 2) continue;
    if (std::find(kGeneralWords.begin(), kGeneralWords.end(), word) != kGeneralWords.end()) continue;
    content.push_back(std::move(word));
  }
  if (content.empty()) return true;
  const std::vector<std::string> words = fold::normalise_apostrophes(answer);
  if (words.empty()) return false;
  for (const std::string& q : content)
    for (const std::string& w : words)
      if (words_match(q, w)) return true;
  return false;
}

bool is_repetitive_answer(std::string_view answer) {
  std::vector<std::string> sentences;
  std::vector<std::size_t> sentence_words;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= answer.size(); ++i) {
    if (i < answer.size() && std::string_view("\n!.?").find(answer[i]) == std::string_view::npos) continue;
    const std::vector<std::string_view> words = char_runs(answer.substr(start, i - start), outside_white_space);
    if (!words.empty()) {
      std::string joined;
      for (std::string_view w : words) joined.append(joined.empty() ? "" : " ").append(w);
      sentences.push_back(std::move(joined));
      sentence_words.push_back(words.size());
    }
    start = i + 1;
  }
  for (std::size_t i = 0; i + 2 < sentences.size(); ++i)
    if (sentences[i] == sentences[i + 1] && sentences[i + 1] == sentences[i + 2] && sentence_words[i] >= 4) return true;
  const std::vector<std::string_view> words = char_runs(answer, outside_white_space);
  if (words.size() < 2) return false;
  std::size_t run = 1;
  for (std::size_t i = 1; i < words.size(); ++i) {
    run = words[i] == words[i - 1] ? run + 1 : 1;
    if (run >= 8) return true;
  }
  if (words.size() >= 24) {
    std::map<std::vector<std::string_view>, int> seen;
    for (std::size_t i = 0; i + 6 <= words.size(); ++i)
      if (++seen[std::vector<std::string_view>(words.begin() + i, words.begin() + i + 6)] >= 6) return true;
  }
  return false;
}

bool first_paragraph_lacks_figure(bool enabled, std::string_view answer, bool single_paragraph) {
  if (!enabled) return false;
  const std::string_view trimmed = trim_white_space(answer);
  const auto gap = trimmed.find("\n\n");
  if (!single_paragraph && gap == std::string_view::npos) return false;
  return !fold::mentions_number_or_month(trimmed.substr(0, gap));
}

AnswerProblem check_answer(const AnswerCheckInput& input, std::string_view answer) {
  const bool other_ai = !input.strict_identity && identity::asks_if_other_ai(input.question);
  switch (identity::answer_breaks_identity(answer, input.strict_identity, other_ai)) {
    case identity::IdentityVerdict::prompt_leak: return AnswerProblem::prompt_leak;
    case identity::IdentityVerdict::claims_other:
    case identity::IdentityVerdict::describes_model: return AnswerProblem::identity_break;
    case identity::IdentityVerdict::clean: break;
  }
  if (shape::strip_refusal_preamble(answer)) return AnswerProblem::refusal;
  if (opens_with_cannot_phrase(answer) &&
      dated::asks_changing_fact(input.question) == dated::ChangingFactKind::NotChanging)
    return AnswerProblem::refusal;
  if (is_cannot_determine_reply(input, answer)) return AnswerProblem::cannot_determine;
  if (input.expect_english && !answer.empty()) {
    std::size_t letters = 0;
    for (std::size_t i = 0; i < answer.size();) {
      const DecodedChar d = decode_char(answer, i);
      if (is_alphabetic(d.ch)) ++letters;
      i += d.len;
    }
    if (letters > 39 && !shape::names_language_other_than_english(input.question) && talk::detect_request_language(answer))
      return AnswerProblem::wrong_language;
  }
  if (answer.find("\uFFFD") != std::string_view::npos) return AnswerProblem::garbled;
  std::size_t kept = 0, voweled = 0;
  for (const std::string& word : fold::normalise_apostrophes(answer)) {
    if (word.size() < 2 || !std::all_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; })) continue;
    ++kept;
    if (word.find_first_of("aeiouy") != std::string::npos) ++voweled;
  }
  if (kept >= 10 && 10 * voweled < 7 * kept) return AnswerProblem::garbled;
  return AnswerProblem::none;
}

}  // namespace vireth::text::answer_check
