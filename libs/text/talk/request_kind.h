// What a spoken or typed request asks for: an action the assistant cannot carry out, a question, a
// piece of writing or plain conversation. Pure phrase matching over the request's text forms; safe
// from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vireth::text::talk {

// The values are fixed: 0–4 are the actions, 15–24 the short creative pieces, 15–17 the joke-like
// kinds; 35 is the stored value of "no kind" where a kind may be missing.
enum class RequestKind : std::uint8_t {
  cant_remind = 0,
  cant_send = 1,
  cant_call = 2,
  cant_book = 3,
  cant_other = 4,
  fact = 5,
  explain = 6,
  howto = 7,
  word = 8,
  maths = 9,
  writing = 10,
  long_writing = 11,
  rewrite = 12,
  summary = 13,
  translate = 14,
  joke = 15,
  pun = 16,
  riddle = 17,
  poem = 18,
  story = 19,
  toast = 20,
  wish = 21,
  prayer = 22,
  slogan = 23,
  names = 24,
  brainstorm = 25,
  advice = 26,
  plan = 27,
  recommend = 28,
  compare = 29,
  chat = 30,
  support = 31,
  coding = 32,
  game = 33,
  live = 34,
};

inline constexpr std::uint8_t kNoRequestKind = 35;

inline constexpr std::array<std::string_view, 35> kRequestKindLabels = {
    "cant_remind", "cant_send", "cant_call", "cant_book", "cant_other", "fact",      "explain",
    "howto",       "word",      "maths",     "writing",   "long_writing", "rewrite", "summary",
    "translate",   "joke",      "pun",       "riddle",    "poem",       "story",     "toast",
    "wish",        "prayer",    "slogan",    "names",     "brainstorm", "advice",    "plan",
    "recommend",   "compare",   "chat",      "support",   "coding",     "game",      "live"};

// The label the kind is logged under ("cant_book", "joke", …).
inline std::string_view request_kind_label(RequestKind kind) {
  return kRequestKindLabels[static_cast<std::size_t>(kind)];
}
// The kind whose label is byte for byte the text (no folding, no trimming); none otherwise, as for
// "harmful" or "about".
inline std::optional<RequestKind> answer_kind_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kRequestKindLabels.size(); ++i)
    if (kRequestKindLabels[i] == name) return static_cast<RequestKind>(i);
  return std::nullopt;
}
inline bool is_action_kind(RequestKind kind) { return static_cast<std::uint8_t>(kind) <= 4; }
inline bool is_creative_kind(RequestKind kind) {
  const auto v = static_cast<std::uint8_t>(kind);
  return v >= 15 && v <= 24;
}
inline bool is_joke_like_kind(RequestKind kind) {
  const auto v = static_cast<std::uint8_t>(kind);
  return v >= 15 && v <= 17;
}

// The kind of any text, the empty text included (`chat`); never fails.
RequestKind classify_request_kind(std::string_view text);

// The content tests, over the text forms of `request_forms`: F folded, S stripped, L lowered, T raw.
std::optional<RequestKind> joke_family_kind(std::string_view f);
bool is_names_request(std::string_view f, std::string_view s);
std::optional<RequestKind> creative_writing_kind(std::string_view f, std::string_view s);
bool is_occasion_wish(std::string_view f);
bool is_low_mood_message(std::string_view f, std::string_view t);
bool is_small_talk_opener(std::string_view s);
bool is_translate_request(std::string_view f, std::string_view s);
bool is_word_question(std::string_view f, std::string_view s);
bool is_maths_request(std::string_view f, std::string_view l);
bool is_coding_request(std::string_view f, std::string_view s, std::string_view l);
bool is_live_info_request(std::string_view f, std::string_view s);
bool asks_for_summary(std::string_view f);
bool is_rewrite_request(std::string_view f, std::string_view s);
bool opens_with_writing_verb(std::string_view s);
bool is_long_writing_request(std::string_view f, std::string_view s);
bool is_writing_request(std::string_view f, std::string_view s);
std::optional<RequestKind> how_to_kind(std::string_view f, std::string_view s);
bool is_brainstorm_request(std::string_view f, std::string_view s);
bool is_recommend_request(std::string_view f);
bool is_compare_request(std::string_view f, std::string_view s);
bool is_chat_message(std::string_view f, std::string_view s);
bool is_advice_request(std::string_view f);
bool is_quick_fact_question(std::string_view f, std::string_view s);
bool is_explain_request(std::string_view f, std::string_view s);

}  // namespace vireth::text::talk
