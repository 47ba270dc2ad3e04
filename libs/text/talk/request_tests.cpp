// The matcher's request tests: creation, information, task, complaint and alternatives.
#include "text/talk/request_tests.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "text/evaluate/evaluate.h"
#include "text/phrase_lexicon.h"
#include "text/talk/language.h"
#include "text/talk/quick_edit.h"
#include "text/talk/request_kind.h"
#include "text/talk/tokens.h"
#include "text/talk/word_helpers.h"
#include "text/talk/write_requests.h"
#include "text/utf8_chars.h"

namespace vireth::text::talk {
namespace {

using Words = std::span<const std::string>;

constexpr std::array<std::string_view, 13> kCreationVerbs = {
    "do", "pen", "jot", "make", "type", "write", "draft", "craft", "create", "compose", "prepare", "produce",
    "generate"};
constexpr std::array<std::string_view, 5> kObjectPronouns = {"them", "him", "her", "me", "us"};
constexpr std::array<std::string_view, 6> kEditObjects = {"it", "this", "that", "them", "these", "those"};
constexpr std::array<std::string_view, 6> kEditProneVerbs = {"do", "get", "make", "type", "give", "create"};
constexpr std::array<std::string_view, 103> kTextKinds = {
    "letter", "email", "e-mail", "mail", "post", "script", "note", "message", "essay", "poem", "story", "speech",
    "caption", "tweet", "bio", "biography", "reply", "response", "list", "outline", "proposal", "report",
    "paragraph", "toast", "invitation", "invite", "apology", "announcement", "memo", "summary", "article", "blog",
    "newsletter", "cv", "resume", "résumé", "profile", "description", "statement", "text", "dm", "thread", "song",
    "joke", "limerick", "haiku", "ad", "advert", "advertisement", "slogan", "tagline", "headline", "title",
    "intro", "introduction", "conclusion", "agenda", "plan", "review", "testimonial", "quote", "comment", "card",
    "greeting", "wish", "wishes", "eulogy", "sermon", "prayer", "pitch", "cover", "complaint", "request",
    "petition", "notice", "reminder", "message", "paragraphs", "sentence", "sentences", "lines", "verse", "rap",
    "lyrics", "contract", "agreement", "policy", "minutes", "update", "recipe", "itinerary", "checklist",
    "questions", "answers", "faq", "tips", "steps", "guide", "tutorial", "proverb", "riddle", "rhyme", "quiz"};

constexpr std::array<std::string_view, 14> kDirectQuestionWords = {
    "what", "whom", "when", "whats", "how's", "who's", "whose", "where", "which", "what's", "where's", "why",
    "who", "how"};
constexpr std::array<std::string_view, 12> kAskingVerbs = {
    "tell", "list", "name", "teach", "define", "explain", "suggest", "compare", "describe", "recommend",
    "calculate", "brainstorm"};
constexpr std::array<std::string_view, 17> kHelpVerbs = {
    "plan", "come", "pick", "find", "work", "think", "learn", "decide", "figure", "choose", "budget", "prepare",
    "organise", "organize", "calculate", "understand", "brainstorm"};
constexpr std::array<std::string_view, 25> kIdeasWords = {
    "ideas", "idea", "examples", "example", "suggestions", "tips", "names", "options", "reasons", "ways", "facts",
    "advice", "synonyms", "synonym", "words", "word", "alternatives", "questions", "recommendations", "list",
    "steps", "definition", "meaning", "summary", "overview"};
constexpr std::array<std::string_view, 22> kYesNoOpeners = {
    "is", "do", "am", "are", "was", "did", "has", "can", "may", "shall", "isn't", "don't", "could", "would",
    "might", "should", "aren't", "doesn't", "were", "does", "have", "will"};
constexpr std::array<std::string_view, 7> kYesNoSubjects = {"i", "it", "we", "this", "that", "these", "there"};
constexpr std::array<std::string_view, 18> kQuestionAuxiliaries = {
    "is", "do", "am", "are", "was", "did", "has", "may", "were", "does", "have", "shall", "isn't", "don't",
    "might", "should", "aren't", "doesn't"};
constexpr std::array<std::string_view, 4> kPoliteOpenerVerbs = {"can", "could", "would", "will"};

constexpr std::array<std::string_view, 7> kPointingWords = {"it", "its", "this", "them", "it's", "these", "those"};
constexpr std::array<std::string_view, 18> kAfterThatWords = {
    "to", "in", "for", "into", "more", "less", "bold", "sound", "again", "longer", "formal", "casual", "warmer",
    "polite", "please", "shorter", "simpler", "friendlier"};
constexpr std::array<RequestKind, 10> kNotTaskKinds = {
    RequestKind::fact,    RequestKind::explain, RequestKind::howto,   RequestKind::word,      RequestKind::writing,
    RequestKind::long_writing, RequestKind::rewrite, RequestKind::summary, RequestKind::translate, RequestKind::chat};

struct ComplaintRow {
  std::initializer_list<std::string_view> words;
  EditCommand command;  // the catalogue command that fixes the complaint
};
const ComplaintRow kComplaintRows[] = {
    {{"too", "long"}, EditCommand::Shorter}, {{"this", "is", "long"}, EditCommand::Shorter},
    {{"it's", "long"}, EditCommand::Shorter}, {{"it", "is", "long"}, EditCommand::Shorter},
    {{"too", "wordy"}, EditCommand::Shorter}, {{"too", "verbose"}, EditCommand::Shorter},
    {{"way", "too", "long"}, EditCommand::Shorter}, {{"too", "short"}, EditCommand::Longer},
    {{"too", "brief"}, EditCommand::Longer}, {{"too", "formal"}, EditCommand::Casual},
    {{"too", "stiff"}, EditCommand::Casual}, {{"too", "casual"}, EditCommand::Formal},
    {{"too", "informal"}, EditCommand::Formal}, {{"too", "complicated"}, EditCommand::Simpler},
    {{"too", "complex"}, EditCommand::Simpler}, {{"too", "hard", "to", "understand"}, EditCommand::Simpler},
    {{"too", "harsh"}, EditCommand::LessHarsh}, {{"too", "rude"}, EditCommand::Polite},
    {{"too", "blunt"}, EditCommand::Softer}, {{"too", "aggressive"}, EditCommand::Softer},
    {{"sounds", "rude"}, EditCommand::Polite}, {{"sounds", "harsh"}, EditCommand::LessHarsh},
    {{"sounds", "cold"}, EditCommand::Warmer}, {{"too", "cold"}, EditCommand::Warmer},
    {{"full", "of", "mistakes"}, EditCommand::FixGrammar}, {{"has", "mistakes"}, EditCommand::FixGrammar},
    {{"has", "errors"}, EditCommand::FixGrammar}, {{"grammar", "is", "bad"}, EditCommand::FixGrammar},
    {{"grammar", "is", "off"}, EditCommand::FixGrammar}, {{"is", "confusing"}, EditCommand::Clearer},
    {{"not", "clear"}, EditCommand::Clearer}, {{"unclear"}, EditCommand::Clearer},
};
constexpr std::array<std::string_view, 7> kComplaintTriggers = {"it", "too", "this", "it's", "that", "that's",
                                                                "grammar"};
constexpr std::array<std::string_view, 8> kAlternativesNouns = {
    "ways", "drafts", "options", "choices", "versions", "variants", "variations", "alternatives"};
constexpr std::array<std::string_view, 14> kCountWords = {
    "2", "3", "4", "5", "two", "few", "four", "five", "some", "more", "three", "several", "multiple", "different"};
constexpr std::array<std::string_view, 5> kReadFillers = {"now", "for", "back", "again", "please"};

bool word_is(Words w, std::size_t i, std::string_view s) { return i < w.size() && w[i] == s; }

bool starts_with_words(Words w, std::initializer_list<std::string_view> phrase) {
  return w.size() >= phrase.size() && std::equal(phrase.begin(), phrase.end(), w.begin());
}

// Whether a quotation of more than one word stands between a pair of the marks.
bool holds_quotation(std::string_view text, char32_t open, char32_t close) {
  const std::u32string s = to_scalars(text);
  std::size_t opened = std::u32string::npos;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (opened != std::u32string::npos && s[i] == close && i != opened) {
      if (i + 1 == s.size() || !is_alphanumeric(s[i + 1])) {
        if (white_space_word_count(from_scalars(std::u32string_view(s).substr(opened + 1, i - opened - 1))) > 1) return true;
      }
      continue;
    }
    if (opened == std::u32string::npos && s[i] == open && (i == 0 || !is_alphanumeric(s[i - 1]))) opened = i;
  }
  return false;
}

bool leads_to_kind_check(std::string_view text) {
  if (const std::size_t colon = text.find(':'); colon != std::string_view::npos) {
    if (white_space_word_count(text.substr(colon + 1)) >= 3) return true;
  }
  return holds_quotation(text, U'\u201C', U'\u201D') || holds_quotation(text, U'"', U'"') ||
         holds_quotation(text, U'\'', U'\'') || holds_quotation(text, U'\u2018', U'\u2019');
}

bool has_known_quick_edit(std::string_view text) {
  const std::optional<EditRecognition> q = parse_quick_edit(text);
  if (!q) return false;
  TalkRequest as_edit;
  as_edit.kind = TalkKind::edit;
  as_edit.edit = *q;
  return !has_unrecognised_step(as_edit);
}

}  // namespace

bool is_creation_request(Words all) {
  const Words w = strip_leading_fillers(all);
  if (w.empty()) return false;
  if (is_email_request(w)) return true;
  std::size_t n = 0;
  bool polite = false;
  if (w.size() >= 3) {
    if (starts_with_words(w, {"i", "need"}) || starts_with_words(w, {"i", "want"}) ||
        starts_with_words(w, {"i'd", "like"})) {
      n = 2;
    } else if (w.size() > 3 && (starts_with_words(w, {"i", "would", "like"}) ||
                                starts_with_words(w, {"can", "i", "get"}) ||
                                starts_with_words(w, {"can", "i", "have"}))) {
      n = 3;
    } else if (starts_with_words(w, {"get", "me"}) || starts_with_words(w, {"give", "me"})) {
      n = 2;
    }
    polite = n != 0;
  }
  if (!polite) {
    if (w.size() < 2 || !in_table(kCreationVerbs, w[0])) return false;
    n = 1;
  }
  if (!polite && w[0] == "write" && (w[1] == "back" || w[1] == "to")) return n + 1 < w.size();
  if (!polite && n < w.size() && in_table(kObjectPronouns, w[n])) ++n;
  if (n >= w.size() || in_table(kEditObjects, w[n])) return false;
  bool edit_prone = false;
  if (in_table(kEditProneVerbs, w[0])) {
    if (w[n] == "the" && !polite) return false;
    for (std::size_t i = n; i < w.size(); ++i) {
      if (w[i] == "it" || w[i] == "these" || w[i] == "this") return false;
    }
    edit_prone = true;
  } else if (!polite && (w[n] == "anything" || w[n] == "something")) {
    return true;
  }
  for (std::size_t i = n; i < w.size() && i < n + 7; ++i) {
    if (!in_table(kTextKinds, w[i])) continue;
    if (!edit_prone) return true;
    return !recognise_known_edit(join_words(w.subspan(n)));
  }
  return false;
}

bool is_question_auxiliary(std::string_view word) { return in_table(kQuestionAuxiliaries, word); }

bool is_give_word(std::string_view word) { return word == "give" || word == "gimme"; }

bool asks_for_ideas(Words w) {
  if (!w.empty() && (w[0] == "me" || w[0] == "us")) w = w.subspan(1);
  if (w.empty()) return false;
  bool ideas = false;
  for (std::size_t i = 0; i < w.size() && i < 4; ++i) ideas = ideas || in_table(kIdeasWords, w[i]);
  return ideas && !recognise_known_edit(join_words(w));
}

bool is_information_request(Words all, std::string_view text) {
  if (all.empty()) return false;
  const bool asks = trim_white_space_end(text).ends_with('?');
  Words w = all;
  if (all.size() >= 3 && in_table(kPoliteOpenerVerbs, all[0]) && all[1] == "you") {
    w = all.subspan(word_is(all, 2, "please") ? 3 : 2);
  } else {
    w = strip_leading_fillers(all);
  }
  if (w.empty()) return false;
  const bool help_me = w.size() >= 3 && w[0] == "help" && w[1] == "me" && in_table(kHelpVerbs, w[2]);
  if (w.size() != all.size()) {
    if (in_table(kAskingVerbs, w[0])) return true;
    if (w[0] == "check" && (word_is(w, 1, "if") || word_is(w, 1, "whether"))) return true;
    if (help_me) return true;
    if (w[0] == "give" && w.size() > 1) return asks_for_ideas(w.subspan(1));
    return false;
  }
  if (in_table(kDirectQuestionWords, w[0])) return !(w[0] == "how" && word_is(w, 1, "about"));
  if (in_table(kAskingVerbs, w[0]) || help_me) return true;
  if (w[0] == "give") return asks_for_ideas(w.subspan(1));
  if (w[0] == "i" && (word_is(w, 1, "need") || word_is(w, 1, "want"))) {
    for (std::size_t i = 2; i < w.size(); ++i) {
      if (in_table(kIdeasWords, w[i]) && !in_table(kTextKinds, w[i])) return true;
    }
    return false;
  }
  if (w[0] == "any") return w.size() > 1 && in_table(kIdeasWords, w[1]);
  if (!in_table(kYesNoOpeners, w[0])) return false;
  if (w.size() == 1) return false;
  if (w[0] == "do") return asks;
  if (in_table(kPoliteOpenerVerbs, w[0]) && w[1].size() == 3) return w[1] == "you" ? false : asks;
  return asks || in_table(kYesNoSubjects, w[1]);
}

bool is_task_request(std::string_view text, Words w, bool skip) {
  if (skip) return false;
  if (const auto language = detect_request_language(text); language && language->code != "en") return true;
  // The kind is worked out only when a step asks for it.
  std::optional<RequestKind> known_kind;
  const auto kind = [&] {
    if (!known_kind) known_kind = classify_request_kind(text);
    return *known_kind;
  };
  if (leads_to_kind_check(text) &&
      (kind() == RequestKind::rewrite || kind() == RequestKind::summary || kind() == RequestKind::translate)) {
    return true;
  }
  const bool digit = std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (digit && kind() == RequestKind::maths) return true;
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (in_table(kPointingWords, w[i])) return false;
    if (w[i] == "that" && (i + 1 == w.size() || in_table(kAfterThatWords, w[i + 1]))) return false;
  }
  if (evaluate::evaluate_locally(text, 0, 0)) return true;
  if (has_known_quick_edit(text)) return false;
  return std::find(kNotTaskKinds.begin(), kNotTaskKinds.end(), kind()) == kNotTaskKinds.end();
}

EditCommand complaint_edit(Words w) {
  if (w.empty() || w.size() > 9) return EditCommand::None;
  if (std::none_of(w.begin(), w.end(), [](const std::string& s) { return in_table(kComplaintTriggers, s); })) {
    return EditCommand::None;
  }
  for (const ComplaintRow& row : kComplaintRows) {
    if (std::search(w.begin(), w.end(), row.words.begin(), row.words.end()) != w.end()) {
      return row.command;
    }
  }
  return EditCommand::None;
}

bool asks_for_alternatives(Words w) {
  if (w.empty()) return false;
  for (std::size_t i = 1; i < w.size(); ++i) {
    if (!in_table(kAlternativesNouns, w[i])) continue;
    const bool counted = in_table(kCountWords, w[i - 1]) || (i >= 2 && in_table(kCountWords, w[i - 2]));
    if (counted) return true;
  }
  for (std::size_t i = 0; i + 2 < w.size(); ++i) {
    if ((w[i] == "show" || w[i] == "give") && w[i + 1] == "me" && w[i + 2] == "options") return true;
  }
  return false;
}

std::vector<std::string> read_request_words(Words w) {
  std::vector<std::string> out;
  for (const std::string& s : w) {
    if (!in_table(kReadFillers, s)) out.push_back(s);
  }
  return out;
}

bool has_unrecognised_step(const TalkRequest& request) {
  const auto* steps = std::get_if<RecognitionSteps>(&request.edit);
  if (request.kind != TalkKind::edit || steps == nullptr) return false;
  return std::any_of(steps->steps.begin(), steps->steps.end(), [](const EditStep& step) {
    return std::holds_alternative<KindUnlisted>(edit_command_from_label(step));
  });
}

}  // namespace vireth::text::talk
