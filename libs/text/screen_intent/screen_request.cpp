// The screen request parse (see screen_request.h).
#include "text/screen_intent/screen_request.h"

#include <algorithm>
#include <array>
#include <utility>

#include "text/screen_intent/request_words.h"
#include "text/screen_intent/word_lists.h"
#include "text/shape/matching.h"
#include "text/utf8_chars.h"
#include "text/wake_forms.h"

namespace vireth::text::screen_intent {
namespace {

using Phrases = std::span<const std::string_view>;

constexpr std::array<std::string_view, 36> kNotAThing = {
    "week",     "weekend", "morning", "afternoon", "evening",   "night",    "year",     "month",  "time",
    "summer",   "winter",  "spring",  "autumn",    "season",    "friday",   "monday",   "tuesday", "wednesday",
    "thursday", "saturday", "sunday", "one",       "way",       "kind",     "much",     "many",   "is",
    "isn't",    "means",   "mean",    "guy",       "person",    "girl",     "boy",      "man",    "woman"};
constexpr std::array<std::string_view, 6> kPointingLinks = {"to", "in", "into", "from", "with", "please"};
constexpr std::array<std::string_view, 17> kPointingStops = {"a",    "an",   "ok",    "for",   "say",   "real",  "safe",
                                                             "true", "fake", "okay",  "good",  "says",  "legit", "about",
                                                             "right", "correct", "genuine"};
constexpr std::array<std::string_view, 50> kEditOpeners = {
    "bold",      "unbold",     "italic",      "italicise",  "italicize",    "underline",  "strike",       "delete",
    "remove",    "undo",       "redo",        "capitalise", "capitalize",   "uppercase",  "lowercase",    "make it",
    "make this", "make that",  "rewrite",     "fix",        "correct",      "shorten",    "lengthen",     "format",
    "turn it into", "change",  "replace",     "select",     "highlight",    "copy that",  "copy this",    "paste",
    "new line",  "new paragraph", "scratch that", "put",    "add",          "insert",     "move",         "indent",
    "number",    "bullet",     "type",        "write an email", "write a message", "write an", "write a", "draft an email",
    "draft a message", "send"};
constexpr std::array<std::string_view, 7> kWholeWords = {"whole", "entire", "all of", "full", "everything", "the rest", "all the"};
constexpr std::array<std::string_view, 8> kCopyVerbs = {"copy", "grab", "get", "extract", "pull out", "take", "save", "give me"};
constexpr std::array<std::string_view, 8> kCopyLeads = {"me ", "all ", "the ", "all the ", "that ", "this ", "those ", "these "};
constexpr std::array<std::pair<std::string_view, ScreenAction>, 43> kItemPhrases = {{
    {"phone number", ScreenAction::copy_phone},     {"phone numbers", ScreenAction::copy_phone},
    {"phone", ScreenAction::copy_phone},            {"number", ScreenAction::copy_phone},
    {"numbers", ScreenAction::copy_phone},          {"mobile number", ScreenAction::copy_phone},
    {"whatsapp number", ScreenAction::copy_phone},  {"email address", ScreenAction::copy_email},
    {"email addresses", ScreenAction::copy_email},  {"email", ScreenAction::copy_email},
    {"emails", ScreenAction::copy_email},           {"e-mail", ScreenAction::copy_email},
    {"link", ScreenAction::copy_link},              {"links", ScreenAction::copy_link},
    {"url", ScreenAction::copy_link},               {"urls", ScreenAction::copy_link},
    {"web address", ScreenAction::copy_link},       {"website", ScreenAction::copy_link},
    {"date", ScreenAction::copy_date},              {"dates", ScreenAction::copy_date},
    {"deadline", ScreenAction::copy_date},          {"amount", ScreenAction::copy_amount},
    {"amounts", ScreenAction::copy_amount},         {"price", ScreenAction::copy_amount},
    {"prices", ScreenAction::copy_amount},          {"total", ScreenAction::copy_amount},
    {"cost", ScreenAction::copy_amount},            {"address", ScreenAction::copy_address},
    {"addresses", ScreenAction::copy_address},      {"postal address", ScreenAction::copy_address},
    {"home address", ScreenAction::copy_address},   {"table", ScreenAction::copy_table},
    {"tables", ScreenAction::copy_table},           {"code", ScreenAction::copy_code},
    {"codes", ScreenAction::copy_code},             {"otp", ScreenAction::copy_code},
    {"verification code", ScreenAction::copy_code}, {"order number", ScreenAction::copy_code},
    {"reference", ScreenAction::copy_code},         {"reference number", ScreenAction::copy_code},
    {"tracking number", ScreenAction::copy_code},   {"booking reference", ScreenAction::copy_code},
    {"confirmation code", ScreenAction::copy_code},
}};
constexpr std::array<std::string_view, 13> kCopyAfter = {"on",  "from", "in",  "here", "there", "please", "shown",
                                                         "displayed", "for", "of", "at", "and", "to"};
constexpr std::array<std::string_view, 24> kReplyIdeas = {
    "ways to reply",      "ways to respond",    "ways i could reply",   "options to reply",  "reply options",
    "replies i could send", "what should i say back", "what should i reply", "how should i reply", "how should i respond",
    "how do i reply",     "how do i respond",   "what can i say back",  "what do i say back", "what should i say",
    "suggest a reply",    "suggest replies",    "some replies",         "possible replies",  "how can i reply",
    "what can i reply",   "ideas for a reply",  "give me replies",      "a few replies"};
constexpr std::array<std::string_view, 20> kWriteReply = {
    "reply",            "respond",         "write a reply",    "write back",         "draft a reply",
    "answer this email", "answer this message", "answer the email", "answer the message", "answer him",
    "answer her",       "answer them",     "write a response", "draft a response",   "type a reply",
    "send a reply",     "help me reply",   "help me respond",  "reply to",           "respond to"};
constexpr std::array<std::string_view, 14> kScamWords = {"scam",  "phishing",  "legit",       "legitimate",   "fraud",
                                                         "fake",  "genuine",   "spam",        "trust this",   "safe to click",
                                                         "safe to open", "is this real", "is this safe", "should i trust"};
constexpr std::array<std::string_view, 19> kWhereToClick = {
    "what should i click", "where do i click", "where should i click", "what do i click", "which button",
    "where is the button", "where's the button", "what do i press", "where do i press", "what should i press",
    "where do i tap",      "what should i tap", "where can i find",   "where do i find", "how do i get to",
    "where is the setting", "where's the setting", "which option",    "what button"};
constexpr std::array<std::string_view, 14> kNotes = {"turn this into notes", "turn it into notes", "make notes",  "take notes",
                                                     "notes from this",      "notes on this",      "notes of this", "into notes",
                                                     "bullet points",        "key points",         "main points", "takeaways",
                                                     "key takeaways",        "study notes"};
constexpr std::array<std::string_view, 19> kSummary = {
    "summarise", "summarize", "summary", "sum up", "sum this up", "tldr", "tl dr", "tl;dr", "the gist", "give me the gist",
    "what is this about", "what's this about", "what is this page about", "what's this page about", "what is it about",
    "recap", "what did i miss", "catch me up", "brief me"};
constexpr std::array<std::string_view, 17> kFeedback = {
    "feedback", "critique", "review this", "proofread", "what do you think of this", "what do you think about this",
    "how can i improve this", "how do i improve this", "improve this", "is this good", "rate this", "check this",
    "check my", "how does this look", "does this look", "does this sound", "how does this sound"};
constexpr std::array<std::string_view, 14> kSolve = {
    "solve", "work out", "work this out", "answer this", "answer the question", "answer these", "what's the answer",
    "what is the answer", "do this problem", "do this question", "help me solve", "help me with this", "calculate this",
    "find the answer"};
constexpr std::array<std::string_view, 26> kExplain = {
    "explain", "what does this mean", "what does that mean", "what does it mean", "what is this", "what's this",
    "what is that", "what's that", "help me understand", "what does this error", "what does the error", "why is this",
    "why am i getting", "why does it say", "what does it say", "what's going on here", "what is going on here",
    "what's happening here", "break this down", "break it down", "eli5", "meaning of this", "interpret this",
    "read this chart", "what does this chart", "what does this graph"};

template <std::size_t N>
bool starts_with_one_of(std::string_view text, const std::array<std::string_view, N>& list) {
  return std::ranges::any_of(list, [&](std::string_view p) { return starts_with_words(text, p); });
}

template <std::size_t N>
bool contains_one_of(std::string_view text, const std::array<std::string_view, N>& list) {
  return std::ranges::any_of(list, [&](std::string_view p) { return contains_words(text, p); });
}

std::string cleaned_request(std::string_view text) {
  std::string_view trimmed = trim_white_space(text);
  const std::string lower = lowercase_full(trimmed);
  const std::string name(kWakeName);
  for (const std::string& prefix : {"hey " + name, "ok " + name, "okay " + name, name}) {
    if (!lower.starts_with(prefix)) continue;
    std::string_view rest = trimmed.substr(prefix.size());
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '!' || rest.front() == ',' || rest.front() == '.'))
      rest.remove_prefix(1);
    return std::string(rest);
  }
  return std::string(trimmed);
}

bool points_at_something(std::string_view norm) {
  const auto words = shape::split_words(norm);
  for (std::size_t k = 0; k < words.size(); ++k) {
    const auto w = words[k];
    if (w == "this" || w == "that" || w == "these" || w == "those") {
      if (k + 1 == words.size()) return true;
      const auto n = words[k + 1];
      if (listed_in(kNotAThing, n)) continue;
      if (is_object_noun(n) || listed_in(kPointingLinks, n)) return true;
      if (listed_in(kPointingStops, n)) return w == "this" || w == "that";
    } else if (w == "here") {
      if (k + 1 == words.size() || words[k + 1] == "on" || words[k + 1] == "in") return true;
    }
  }
  return false;
}

std::optional<ScreenAction> copy_action(std::string_view norm) {
  const auto verb = std::ranges::find_if(kCopyVerbs, [&](std::string_view v) { return starts_with_words(norm, v); });
  if (verb == kCopyVerbs.end()) return std::nullopt;
  std::string_view rest = trim_white_space_start(norm.substr(verb->size()));
  for (const auto lead : kCopyLeads)
    while (rest.starts_with(lead)) rest.remove_prefix(lead.size());
  const std::pair<std::string_view, ScreenAction>* item = nullptr;
  for (const auto& row : kItemPhrases)
    if (starts_with_words(rest, row.first) && (!item || row.first.size() > item->first.size())) item = &row;
  if (!item) return std::nullopt;
  const std::string_view after = trim_white_space(rest.substr(item->first.size()));
  if (!after.empty() && !starts_with_one_of(after, kCopyAfter)) return std::nullopt;
  if (item->second == ScreenAction::copy_phone && starts_with_words(after, "of")) return std::nullopt;
  return item->second;
}

struct Found {
  ScreenAction action;
  bool whole;
};

// Steps 9 to 21 of the parse: the action and its scope, or none.
std::optional<Found> find_action(std::string_view norm, bool screen, bool points, bool whole) {
  if (const auto copy = copy_action(norm)) return Found{*copy, whole};
  if (contains_one_of(norm, kReplyIdeas)) return Found{ScreenAction::reply_ideas, true};
  if (starts_with_one_of(norm, kWriteReply)) return Found{ScreenAction::write_reply, true};
  if (contains_one_of(norm, kScamWords) && (points || starts_with_words(norm, "is it") || starts_with_words(norm, "check")))
    return Found{ScreenAction::scam_check, true};
  if (mentions_any(norm, Phrases(kWhereToClick))) return Found{ScreenAction::where_to_click, false};
  const bool content = has_content_word(norm);
  if (mentions_any(norm, Phrases(kNotes)) && (points || !content)) return Found{ScreenAction::notes, true};
  if (mentions_any(norm, Phrases(kSummary))) {
    if (!points && content && !is_bare_summary(norm)) return std::nullopt;
    return Found{ScreenAction::summarise, true};
  }
  if (mentions_any(norm, Phrases(kFeedback)) && (points || !content)) return Found{ScreenAction::feedback, true};
  if (starts_with_words(norm, "translate")) {
    const std::string_view rest = trim_white_space(norm.substr(9));
    const bool marked = starts_with_words(rest, "into") || starts_with_words(rest, "to") || starts_with_words(rest, "it");
    if (!rest.empty() && !marked && !points && !rest.starts_with("everything")) return std::nullopt;
    if (rest.starts_with("it") && !screen) return std::nullopt;
    return Found{ScreenAction::translate, whole};
  }
  if (mentions_any(norm, Phrases(kSolve))) {
    if (points || is_bare_solve(norm)) return Found{ScreenAction::solve, false};
    return std::nullopt;
  }
  if (mentions_any(norm, Phrases(kExplain))) {
    if (points || is_bare_explain(norm)) return Found{ScreenAction::explain, whole};
    return std::nullopt;
  }
  if (points && starts_with_question_word(norm)) return Found{ScreenAction::question, whole};
  return std::nullopt;
}

}  // namespace

std::optional<ScreenRequest> parse_screen_request(std::string_view text, bool has_selection, std::uint8_t talk_kind,
                                                  bool command_session) {
  if (has_selection) return std::nullopt;
  const bool raw_screen = mentions_screen(text);
  if (command_session && !raw_screen) return std::nullopt;
  std::string request = cleaned_request(text);
  const std::string norm = normalise_request(text);
  if (norm.empty()) return std::nullopt;
  const bool screen = mentions_screen(norm);
  const bool points = screen || points_at_something(norm);
  const bool notes_opening = starts_with_words(norm, "turn this into notes") || starts_with_words(norm, "make notes") ||
                             norm.starts_with("turn this into notes") || norm.starts_with("make notes");
  const bool edit_like = !notes_opening && starts_with_one_of(norm, kEditOpeners);
  if (edit_like && !screen) return std::nullopt;
  const bool whole = contains_one_of(norm, kWholeWords);
  const auto found = find_action(norm, screen, points, whole);
  if (!found) return std::nullopt;
  if (talk_kind == 3 || talk_kind == 6 || talk_kind == 7 || talk_kind == 8) return std::nullopt;
  if (talk_kind == 0 && !raw_screen) return std::nullopt;
  return ScreenRequest{std::move(request), found->whole, found->action};
}

}  // namespace vireth::text::screen_intent
