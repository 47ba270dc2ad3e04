// Minimal form of the talk request rules (see talk_requests.h).
#include "text/talk_requests.h"

#include <algorithm>
#include <array>
#include <utility>

#include "text/edit_command.h"
#include "text/fold.h"
#include "text/talk_words.h"
#include "text/utf8_chars.h"
#include "text/wake_forms.h"

namespace vireth::text {
namespace {

// The words of a text, lower-cased and joined by one space.
std::string joined_words(std::string_view text) {
  std::string out;
  for (const auto& w : words_with_apostrophes(text)) {
    if (!out.empty()) out.push_back(' ');
    out += lowercase_full(w);
  }
  return out;
}

constexpr std::array<std::string_view, 10> kConversationWords = {
    "also", "then", "again", "another", "those", "these", "same", "earlier", "previous", "instead"};

struct FixedRequest {
  std::string_view words;
  std::uint8_t kind;
  std::uint8_t sub_kind;
};

constexpr std::array<FixedRequest, 24> kFixedRequests = {{
    {"thank you", kTalkSmallTalk, 0},
    {"thanks", kTalkSmallTalk, 0},
    {"thank you so much", kTalkSmallTalk, 0},
    {"thanks a lot", kTalkSmallTalk, 0},
    {"cheers", kTalkSmallTalk, 0},
    {"how are you", kTalkSmallTalk, 1},
    {"how are you doing", kTalkSmallTalk, 1},
    {"hello", kTalkSmallTalk, 2},
    {"hi", kTalkSmallTalk, 2},
    {"hey", kTalkSmallTalk, 2},
    {"good morning", kTalkSmallTalk, 2},
    {"good job", kTalkSmallTalk, 3},
    {"well done", kTalkSmallTalk, 3},
    {"read this aloud", kTalkReadAloud, 0},
    {"read it aloud", kTalkReadAloud, 0},
    {"read that out loud", kTalkReadAloud, 0},
    {"read it out loud", kTalkReadAloud, 0},
    {"bring back the answer", kTalkBringBack, 0},
    {"show the answer again", kTalkBringBack, 0},
    {"bring it back", kTalkBringBack, 0},
    {"stop", kTalkStop, 0},
    {"stop talking", kTalkStop, 0},
    {"stop reading", kTalkStop, 0},
    {"be quiet", kTalkStop, 0},
}};

constexpr std::array<std::string_view, 3> kWriteVerbs = {"write", "draft", "compose"};
// Words that open a question (requests such as "can you make it shorter" stay edits).
constexpr std::array<std::string_view, 6> kTalkQuestionWords = {"what", "who", "why", "when", "where", "which"};

// The fixed edit phrasings an unclear request is compared with.
constexpr std::array<std::string_view, 12> kKnownEditPhrases = {
    "make it bold",   "make it italic",   "underline it",        "scratch that",
    "delete that",    "undo that",        "redo that",           "copy that",
    "make it formal", "make it casual",   "make it upper case",  "translate it into french",
};

constexpr std::array<std::string_view, 6> kScreenPhrases = {
    "what's on my screen", "what is on my screen", "read my screen", "read the screen",
    "copy the screen",     "copy my screen"};

// Everyday forms of the capitals removal, compared with the whole trimmed request, and complaints
// about capitals found anywhere in it.
constexpr std::array<std::string_view, 30> kCapitalsRemovals = {
    "uncaps", "un caps", "un-caps", "no caps", "no capitals", "remove the caps", "remove caps",
    "remove the capitals", "remove capitals", "remove the capital letters", "remove capital letters",
    "take off the caps", "take the caps off", "take away the caps", "undo the caps", "undo caps", "not caps",
    "no more caps", "no all caps", "remove all caps", "remove the all caps", "get rid of the caps",
    "get rid of the capitals", "uncapitalize", "uncapitalise", "decapitalize", "decapitalise",
    "remove the uppercase", "un capitalise", "un capitalize"};
constexpr std::array<std::string_view, 4> kCapitalsComplaints = {"too much caps", "too many caps", "too many capitals",
                                                                 "too much capital"};

struct QuickPhrasing {
  std::string_view phrasing;
  std::string_view canonical;
};
constexpr QuickPhrasing kQuickPhrasings[] = {
    {"check for typos", "fix the spelling"}, {"check for mistakes", "proofread this"},
    {"check for errors", "proofread this"}, {"open with something stronger", "make the opening stronger"},
    {"start stronger", "make the opening stronger"}, {"undo the last change", "undo that"},
    {"undo the last edit", "undo that"}, {"undo my last change", "undo that"}, {"undo the change", "undo that"},
    {"undo what you did", "undo that"}, {"take that back", "undo that"}, {"take it back", "undo that"},
    {"make the words thicker", "make it bold"}, {"make the text thicker", "make it bold"},
    {"make it thicker", "make it bold"}, {"make this thicker", "make it bold"},
    {"make the words darker", "make it bold"}, {"thicker", "make it bold"}, {"expatiate on this", "make it longer"},
    {"expatiate on it", "make it longer"}, {"expatiate", "make it longer"}, {"elaborate on this", "make it longer"},
    {"elaborate on it", "make it longer"}, {"elaborate", "make it longer"}, {"cut it down", "make it shorter"},
    {"cut this down", "make it shorter"}, {"trim it down", "make it shorter"}, {"trim this down", "make it shorter"},
    {"make it right", "fix this"}, {"make this right", "fix this"}, {"fix", "fix this"}, {"fix it", "fix this"},
    {"make it correct", "fix the grammar"}, {"uncaps", "remove the capitals"}, {"un caps", "remove the capitals"},
    {"un-caps", "remove the capitals"}, {"no caps", "remove the capitals"}, {"no capitals", "remove the capitals"},
    {"remove the caps", "remove the capitals"}, {"remove caps", "remove the capitals"},
    {"remove the capitals", "remove the capitals"}, {"remove capitals", "remove the capitals"},
    {"remove the capital letters", "remove the capitals"}, {"take off the caps", "remove the capitals"},
    {"take away the caps", "remove the capitals"}, {"undo the caps", "remove the capitals"},
    {"undo caps", "remove the capitals"}, {"not caps", "remove the capitals"}, {"unitalic", "remove the italics"},
    {"unitalicize", "remove the italics"}, {"unitalicise", "remove the italics"}, {"no italics", "remove the italics"},
    {"no italic", "remove the italics"}, {"no bold", "remove the bold"}, {"un bold", "remove the bold"},
    {"un-bold", "remove the bold"}, {"unbold", "remove the bold"}, {"no underline", "remove the underline"},
    {"ununderline", "remove the underline"}, {"plain", "clear formatting"}, {"normal", "clear formatting"},
    {"make it plain", "clear formatting"}, {"make it normal", "clear formatting"}, {"plain text", "clear formatting"},
    {"normal text", "clear formatting"}, {"put an underline under it", "underline this"},
    {"put an underline on it", "underline this"}, {"add an underline", "underline this"},
    {"add underline", "underline this"}, {"add bold", "bold this"}, {"add italics", "italicize this"},
    {"summarize in one line", "make it one sentence"}, {"summarise in one line", "make it one sentence"},
    {"sum it up in one line", "make it one sentence"}, {"in one line", "make it one sentence"},
    {"give me the gist", "summarize this"}, {"the gist", "summarize this"}, {"copy this", "copy that"},
    {"copy it", "copy that"}};
static_assert(std::size(kQuickPhrasings) == 79);

constexpr std::array<std::string_view, 6> kLeftOutOfKeys = {"ok", "pls", "hey", "abeg", "okay", "please"};

// Takes `suffix` off the end of `t` for as long as `t` ends with it.
void trim_suffix(std::string& t, std::string_view suffix) {
  while (t.size() > suffix.size() && t.ends_with(suffix)) t.resize(t.size() - suffix.size());
}

// The folded words, joined by one space.
std::string folded_words(std::string_view text) {
  std::string out;
  for (const auto& w : words_with_apostrophes(fold_accents_and_quotes(text))) {
    if (!out.empty()) out.push_back(' ');
    out += w;
  }
  return out;
}

// The steps or quick command the recognition gives; none for its other outcomes.
std::optional<EditRecognition> recognised_edit(std::string_view text) {
  EditRecognition r = recognise_edit_command(text);
  if (std::holds_alternative<RecognitionSteps>(r) || std::holds_alternative<RecognitionQuickCommand>(r)) return r;
  return std::nullopt;
}

// The capitals removal, for a request that asks for it in one of its everyday forms.
std::optional<EditRecognition> caps_complaint(const std::string& words) {
  std::string t = words;
  trim_suffix(t, " please");
  for (const std::string_view ending : {" from this", " from it", " in this"}) {
    if (t.size() > ending.size() && t.ends_with(ending)) {
      t.resize(t.size() - ending.size());
      break;
    }
  }
  trim_suffix(t, " this");
  trim_suffix(t, " it");
  const bool complaint = std::any_of(kCapitalsComplaints.begin(), kCapitalsComplaints.end(),
                                     [&](std::string_view c) { return words.find(c) != std::string::npos; });
  if (!complaint && !in_word_list(kCapitalsRemovals, t)) return std::nullopt;
  return recognised_edit("remove the capitals");
}

// The canonical command of an everyday phrasing.
std::optional<std::string_view> quick_edit_phrase(const std::string& words) {
  std::string t = words;
  trim_suffix(t, " please");
  trim_suffix(t, " this");
  trim_suffix(t, " it");
  for (const auto& pair : kQuickPhrasings) {
    std::string p(pair.phrasing);
    trim_suffix(p, " this");
    trim_suffix(p, " it");
    if (t == p) return pair.canonical;
  }
  return std::nullopt;
}

std::string_view first_word(std::string_view joined) { return joined.substr(0, joined.find(' ')); }

}  // namespace

TalkRequest parse_talk_request(std::string_view text, std::uint32_t /*flags*/) {
  const std::string joined = joined_words(text);
  if (joined.empty()) return TalkRequest{kTalkDictation, 0, RecognitionEmpty{}, {}};
  for (const auto& fixed : kFixedRequests)
    if (joined == fixed.words) return TalkRequest{fixed.kind, fixed.sub_kind, RecognitionEmpty{}, {}};
  const std::string trimmed(trim_white_space(text));
  if (in_word_list(kWriteVerbs, first_word(joined)) && joined.find(' ') != std::string::npos)
    return TalkRequest{kTalkWrite, 0, RecognitionEmpty{}, trimmed};
  auto edit = recognise_edit_command(text);
  if (std::holds_alternative<RecognitionSteps>(edit) || std::holds_alternative<RecognitionQuickCommand>(edit))
    return TalkRequest{kTalkEditRequest, 0, std::move(edit), {}};
  if (in_word_list(kTalkQuestionWords, first_word(joined)))
    return TalkRequest{kTalkAsk, 0, RecognitionEmpty{}, trimmed};
  // Words that looked like an edit command but matched no rule: unclear, with the nearest fixed
  // phrasing as the guess.
  if (std::holds_alternative<RecognitionNotEdit>(edit))
    return TalkRequest{kTalkUnclear, 0, RecognitionEmpty{}, known_phrase_guess(text).value_or("")};
  return TalkRequest{kTalkDictation, 0, RecognitionEmpty{}, {}};
}

std::optional<std::string> known_phrase_guess(std::string_view heard) {
  const std::string joined = joined_words(heard);
  if (joined.empty()) return std::nullopt;
  std::optional<std::string> best;
  std::size_t best_distance = 0;
  const std::size_t limit = std::max<std::size_t>(2, joined.size() / 4);
  for (const auto phrase : kKnownEditPhrases) {
    const std::size_t d = edit_distance(joined, phrase);
    if (d <= limit && (!best || d < best_distance)) {
      best = std::string(phrase);
      best_distance = d;
    }
  }
  return best;
}

TalkRequest match_known_edit_phrase(TalkRequest request, std::string_view heard) {
  const bool unclear_without_guess = request.kind == kTalkUnclear && request.text.empty();
  if (request.kind != kTalkDictation && !unclear_without_guess) return request;
  auto guess = known_phrase_guess(heard);
  if (!guess && words_with_apostrophes(heard).size() > 2)
    return TalkRequest{kTalkAsk, 0, RecognitionEmpty{}, std::string(trim_white_space(heard))};
  if (request.kind == kTalkDictation) return TalkRequest{kTalkUnclear, 0, RecognitionEmpty{}, guess.value_or("")};
  return request;
}

std::string quick_edit_words(std::string_view text) {
  std::string out;
  for (const auto& w : words_with_apostrophes(fold_accents_and_quotes(text))) {
    if (is_wake_word(w) || in_word_list(kLeftOutOfKeys, w)) continue;
    if (!out.empty()) out.push_back(' ');
    out += w;
  }
  return out;
}

std::optional<EditRecognition> parse_quick_edit(std::string_view text) {
  const std::string words = folded_words(text);
  if (auto caps = caps_complaint(words)) return caps;
  if (const auto canonical = quick_edit_phrase(words)) {
    if (auto caps = caps_complaint(std::string(*canonical))) return caps;
    if (auto known = recognised_edit(*canonical)) return known;
  }
  return recognised_edit(text);
}

std::optional<ScreenRequest> parse_screen_request(std::string_view heard, bool /*text_selected*/,
                                                  std::uint8_t route_kind) {
  if (route_kind == kTalkWrite) return std::nullopt;
  std::string lowered = lowercase_full(trim_white_space(heard));
  while (!lowered.empty() && (lowered.back() == '?' || lowered.back() == '.')) lowered.pop_back();
  for (const auto phrase : kScreenPhrases)
    if (lowered == phrase) return ScreenRequest{phrase.starts_with("copy")};
  return std::nullopt;
}

bool refers_to_conversation(std::string_view request) {
  for (const auto& w : words_with_apostrophes(request)) {
    const std::string word = lowercase_full(w);
    for (const auto c : kConversationWords)
      if (word == c) return true;
  }
  return false;
}

}  // namespace vireth::text
