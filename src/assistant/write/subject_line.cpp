// The subject line of a written e-mail (see the header).
#include "assistant/write/subject_line.h"

#include <array>
#include <chrono>

#include "assistant/write/outcomes.h"
#include "assistant/write/prompt_texts.h"
#include "core/logging/log.h"
#include "core/strings/strings.h"
#include "text/char_classes.h"
#include "text/shape/matching.h"
#include "text/spelling_style.h"
#include "assistant_text/subject/subject_check.h"
#include "assistant_text/subject/subject_lines.h"
#include "text/utf8_chars.h"

#include "assistant/command/plain_text.h"

namespace vireth::command::write {
namespace {

struct Opening {
  std::string_view phrase, opening;
};

// The phrases "… him …", "… her …", "… them …" of one row, with their opening.
constexpr std::array<Opening, 56> kOpenings = {{
    {"thanking him for ", "thank you for "}, {"thanking her for ", "thank you for "},
    {"thanking them for ", "thank you for "}, {"to thank him for ", "thank you for "},
    {"to thank her for ", "thank you for "}, {"to thank them for ", "thank you for "},
    {"asking him to ", "please "}, {"asking her to ", "please "}, {"asking them to ", "please "},
    {"to ask him to ", "please "}, {"to ask her to ", "please "}, {"to ask them to ", "please "},
    {"asking for ", "request for "}, {"asking about ", "question about "},
    {"inviting him to ", "invitation to "}, {"inviting her to ", "invitation to "},
    {"inviting them to ", "invitation to "}, {"reminding him about ", "reminder: "},
    {"reminding her about ", "reminder: "}, {"reminding them about ", "reminder: "},
    {"reminding him of ", "reminder: "}, {"reminding her of ", "reminder: "}, {"reminding them of ", "reminder: "},
    {"reminding him to ", "reminder to "}, {"reminding her to ", "reminder to "},
    {"reminding them to ", "reminder to "}, {"telling him that ", ""}, {"telling her that ", ""},
    {"telling them that ", ""}, {"telling him ", ""}, {"telling her ", ""}, {"telling them ", ""},
    {"to tell him that ", ""}, {"to tell her that ", ""}, {"to tell them that ", ""}, {"to tell him ", ""},
    {"to tell her ", ""}, {"to tell them ", ""}, {"letting him know that ", ""}, {"letting her know that ", ""},
    {"letting them know that ", ""}, {"letting him know ", ""}, {"letting her know ", ""},
    {"letting them know ", ""}, {"to let him know that ", ""}, {"to let her know that ", ""},
    {"to let them know that ", ""}, {"to let him know ", ""}, {"to let her know ", ""}, {"to let them know ", ""},
    {"saying that ", ""}, {"saying ", ""}, {"to say that ", ""}, {"to say ", ""}, {"regarding ", ""}, {"about ", ""},
}};

constexpr std::array<Opening, 23> kRewrites = {{
    {"i won't be able to make it to ", "can't make "}, {"i will not be able to make it to ", "can't make "},
    {"i won't be able to make it ", "can't make it "}, {"i will not be able to make it ", "can't make it "},
    {"i won't be able to make ", "can't make "}, {"i won't be able to attend ", "can't attend "},
    {"i will not be able to attend ", "can't attend "}, {"i won't be able to come to ", "can't come to "},
    {"i won't be able to come ", "can't come "}, {"i can't make it to ", "can't make "},
    {"i cannot make it to ", "can't make "}, {"i won't make it to ", "can't make "},
    {"i can't make it ", "can't make it "}, {"i can't come to ", "can't come to "},
    {"i can't attend ", "can't attend "}, {"i'll be late for ", "running late for "},
    {"i will be late for ", "running late for "}, {"i'm running late for ", "running late for "},
    {"i am running late for ", "running late for "}, {"i'll be late to ", "running late for "},
    {"i'll be late", "running late"}, {"i will be late", "running late"}, {"i'm running late", "running late"},
}};

constexpr std::array<std::string_view, 25> kTrailingWords = {
    "the", "a", "an", "to", "of", "for", "and", "or", "with", "about", "my", "your", "our",
    "at", "on", "in", "but", "that", "this", "his", "her", "their", "is", "be", "so"};

constexpr std::array<std::string_view, 22> kCapitalised = {
    "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday", "january", "february",
    "march", "april", "june", "july", "august", "september", "october", "november", "december", "easter",
    "ramadan", "christmas", "eid"};

constexpr std::string_view kSubjectSystem =
    "You write the subject line of an email for the user. Output ONLY the subject line: no \"Subject:\", no "
    "quotation marks, no explanation.";

std::string core_lower(std::string_view word) {
  auto chars = text::to_scalars(word);
  std::size_t a = 0, b = chars.size();
  while (a < b && !text::is_letter_or_digit(chars[a])) ++a;
  while (b > a && !text::is_letter_or_digit(chars[b - 1])) --b;
  return text::lowercase_full(text::from_scalars(std::u32string_view(chars).substr(a, b - a)));
}

std::string subject_word_case(const std::string& word, const std::vector<std::string>& names) {
  const std::string core = core_lower(word);
  bool named = std::find(names.begin(), names.end(), core) != names.end();
  named = named || std::find(kCapitalised.begin(), kCapitalised.end(), core) != kCapitalised.end();
  if (named) return text::shape::capitalise_first(word);
  if (core == "i") {
    std::string out = word;
    for (char& c : out)
      if (c == 'i') c = 'I';
    return out;
  }
  return word;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::size_t chars(std::string_view text) { return text::to_scalars(text).size(); }

}  // namespace

std::string fallback_subject(std::string_view request, const std::optional<std::string>& first_name, bool american) {
  std::string_view spoken = strings::trim(request);
  while (!spoken.empty() && (spoken.back() == '.' || spoken.back() == '!' || spoken.back() == '?')) spoken.remove_suffix(1);
  std::vector<std::string> names;
  for (const auto& token : text::subject::subject_tokens(spoken)) names.push_back(core_lower(token));
  const std::string lower = replace_all(text::lowercase_full(spoken), "\u2019", "'");
  std::string rest;
  bool found = false;
  for (const auto& o : kOpenings) {
    const auto at = lower.find(o.phrase);
    if (at == std::string::npos) continue;
    rest = std::string(o.opening) + lower.substr(at + o.phrase.size());
    found = true;
    break;
  }
  if (!found) {
    if (first_name && !strings::trim(*first_name).empty())
      return text::shape::capitalise_first("quick note from " + std::string(strings::trim(*first_name)));
    return "A quick note for you";
  }
  for (const auto& r : kRewrites)
    if (rest.starts_with(r.phrase)) {
      rest = std::string(r.opening) + rest.substr(r.phrase.size());
      break;
    }
  while (rest.starts_with("that ")) rest.erase(0, 5);
  while (rest.starts_with("i'm ")) rest.erase(0, 4);
  std::vector<std::string> words;
  for (const auto& w : words_of(rest)) {
    if (words.size() == 7) break;
    words.push_back(subject_word_case(w, names));
  }
  while (words.size() > 1) {
    const bool long_text = chars(join(words, " ")) > 50;
    const std::string last = core_lower(words.back());
    const bool trailing = std::find(kTrailingWords.begin(), kTrailingWords.end(), last) != kTrailingWords.end();
    if (!long_text && !trailing) break;
    words.pop_back();
  }
  std::string built = join(words, " ");
  while (!built.empty() && (built.back() == ',' || built.back() == '.' || built.back() == ':' || built.back() == ';'))
    built.pop_back();
  if (words_of(built).size() <= 2) built = "quick note about " + built;
  return text::apply_spelling_style(text::shape::capitalise_first(strings::trim(built)), american);
}

std::string subject_request_text(std::string_view request, std::string_view body,
                                 const std::optional<SubjectFailure>& first_failure) {
  std::string out = "My request: " + std::string(strings::trim(request)) + "\n\nThe email:\n\"\"\"\n" +
                    std::string(strings::trim(body)) + "\n\"\"\"\n\nWrite its subject line.";
  const auto keep = text::subject::subject_time_words(request);
  if (!keep.empty()) {
    std::vector<std::string> quoted;
    for (const auto& w : keep) quoted.push_back("\u201c" + w + "\u201d");
    out += " Keep " + join(quoted, ", ") + ".";
  }
  if (first_failure && !strings::trim(first_failure->first).empty()) {
    std::vector<std::string> faults;
    auto reasons = text::subject::subject_fault_text(first_failure->second);
    while (const auto reason = reasons.next()) faults.emplace_back(*reason);
    if (!faults.empty())
      out += " (Not \u201c" + std::string(strings::trim(first_failure->first)) + "\u201d: " + join(faults, ", ") + ".)";
  }
  return out;
}

SubjectChoice choose_subject_line(const SubjectInput& in) {
  if (const auto dictated = text::subject::dictated_subject(in.request)) {
    VIRETH_INFO(kLogTarget, "Write: subject as dictated ({} words)", words_of(*dictated).size());
    return {*dictated, std::nullopt};
  }
  const bool english = text::looks_english(in.body);
  const text::subject::SubjectContext context{
      in.request, english, in.american ? text::subject::SpellingStyle::american : text::subject::SpellingStyle::british};
  std::optional<SubjectFailure> first_failure;
  for (const auto& candidate : in.candidates) {
    std::string tidied = text::subject::clean_subject_line(context, candidate);
    auto verdicts = text::subject::check_subject_line(tidied, in.request, in.other_given);
    if (verdicts.empty()) {
      VIRETH_INFO(kLogTarget, "Write: subject from the answer ({} words)", words_of(tidied).size());
      return {std::move(tidied), std::nullopt};
    }
    std::vector<std::string> quoted;
    for (const auto v : verdicts) quoted.push_back("\"" + std::string(text::subject::subject_fault_name(v)) + "\"");
    VIRETH_INFO(kLogTarget, "Write: subject from the answer fails [{}]", join(quoted, ", "));
    if (!first_failure) first_failure.emplace(std::move(tidied), std::move(verdicts));
  }
  const auto started = std::chrono::steady_clock::now();
  const std::string system = std::string(kSubjectSystem) + "\n" + std::string(kSubjectRule);
  auto reply = request_subject_text(*in.target, system, subject_request_text(in.request, in.body, first_failure),
                                    in.cancel);
  if (!reply && reply.error().cancelled()) return {std::nullopt, kCancelled};
  if (!reply || reply->finish_reason == "length") {
    VIRETH_INFO(kLogTarget, "Write: the subject retry gave nothing");
  } else {
    std::string line;
    for (std::size_t at = 0; at <= reply->text.size();) {
      auto end = reply->text.find('\n', at);
      if (end == std::string::npos) end = reply->text.size();
      std::string_view piece = std::string_view(reply->text).substr(at, end - at);
      if (piece.ends_with('\r')) piece.remove_suffix(1);
      if (!strings::trim(piece).empty()) {
        line = std::string(piece);
        break;
      }
      at = end + 1;
    }
    if (auto labelled = text::subject::split_draft_subject(line).subject) line = std::move(*labelled);
    std::string tidied = text::subject::clean_subject_line(context, line);
    const bool passes = text::subject::check_subject_line(tidied, in.request, in.other_given).empty();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    VIRETH_INFO(kLogTarget, "Write: subject retry in {} ms ({})", ms.count(), passes ? "passes" : "fails");
    if (passes) return {std::move(tidied), std::nullopt};
  }
  if (!english && first_failure) {
    auto words = words_of(first_failure->first);
    if (words.size() > 7) words.resize(7);
    std::string cut = join(words, " ");
    while (chars(cut) > 50 && cut.find(' ') != std::string::npos) cut.erase(cut.rfind(' '));
    if (!cut.empty()) return {std::move(cut), std::nullopt};
  }
  VIRETH_INFO(kLogTarget, "Write: subject built from the request");
  return {fallback_subject(in.request, in.first_name, in.american), std::nullopt};
}

}  // namespace vireth::command::write
