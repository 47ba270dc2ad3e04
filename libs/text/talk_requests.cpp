// Minimal form of the talk request rules (see talk_requests.h).
#include "text/talk_requests.h"

#include <array>
#include <utility>

#include "text/edit_command.h"
#include "text/fold.h"
#include "text/talk_words.h"
#include "text/utf8_chars.h"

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

struct KindWords {
  AskTask kind;
  std::array<std::string_view, 8> phrases;  // padded with blanks; empty slots unused
};

// Tested in this order; the first kind with a phrase in the request wins.
constexpr std::array<KindWords, 10> kKindWords = {{
    {AskTask::riddle, {"riddle", "riddles", "brain teaser", "brainteaser", "brain teasers"}},
    {AskTask::pun, {"pun", "puns", "wordplay", "play on words", "tongue twister", "tongue twisters"}},
    {AskTask::joke, {"joke", "jokes", "joking", "knock knock", "one liner", "one liners", "dad joke", "dad jokes"}},
    {AskTask::poem, {"poem", "poems", "poetry", "haiku", "sonnet", "a verse", "jingle", "limerick"}},
    {AskTask::prayer, {"prayer", "pray for", "a blessing", "say grace"}},
    {AskTask::toast, {"a toast", "toast to", "wedding speech", "eulogy"}},
    {AskTask::story, {"story", "stories", "fairy tale", "fable"}},
    {AskTask::wish, {"wish", "wishes", "birthday message", "congratulations message", "condolence message"}},
    {AskTask::slogan, {"slogan", "slogans", "tagline", "taglines", "catchphrase", "catchphrases", "motto",
                       "strapline"}},
    {AskTask::names, {"names for", "name ideas", "a name for", "names ideas"}},
}};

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
constexpr std::array<std::string_view, 4> kMisheardWriteVerbs = {"right", "rite", "wright", "ride"};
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

bool is_spoken_edit_command(std::string_view text) { return is_edit_command(text); }

std::optional<std::string> normalise_write_request(std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  const std::size_t end = trimmed.find(' ');
  if (end == std::string_view::npos) return std::nullopt;
  if (!in_word_list(kMisheardWriteVerbs, lowercase_full(trimmed.substr(0, end)))) return std::nullopt;
  return "write" + std::string(trimmed.substr(end));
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

std::optional<AskTask> classify_request_kind(std::string_view request) {
  const std::string padded = " " + joined_words(request) + " ";
  for (const auto& row : kKindWords)
    for (const auto phrase : row.phrases)
      if (!phrase.empty() && padded.find(" " + std::string(phrase) + " ") != std::string::npos) return row.kind;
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
