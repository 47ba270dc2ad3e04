// Whether a spoken request asks the assistant to act on the front window, and what for: copy the
// items of one kind, write a reply or suggest replies, summarise, explain, solve, translate, point
// to a control, judge a message, review it, turn it into notes, or answer a question about it.
// Pure functions over constant tables; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vireth::text::screen_intent {

// Values 0 to 7 copy the items of the screen item kind of the same value; 13 is never produced.
enum class ScreenAction : std::uint8_t {
  copy_phone = 0,
  copy_email = 1,
  copy_link = 2,
  copy_date = 3,
  copy_amount = 4,
  copy_address = 5,
  copy_table = 6,
  copy_code = 7,
  write_reply = 8,
  reply_ideas = 9,
  summarise = 10,
  explain = 11,
  solve = 12,
  translate = 14,
  where_to_click = 15,
  scam_check = 16,
  feedback = 17,
  notes = 18,
  question = 19,
};

inline bool is_copy_action(ScreenAction a) { return static_cast<std::uint8_t>(a) <= 7; }

struct ScreenRequest {
  std::string request;  // as spoken, trimmed, a leading address to the assistant removed
  bool whole = false;   // about the whole window or page
  ScreenAction action = ScreenAction::question;
  bool operator==(const ScreenRequest&) const = default;
};

// `talk_kind` is the kind of the request's talk route (0 edit, 1 write, 2 ask, 3 small talk,
// 4 dictation, 5 unclear, 6 read aloud, 7 show last answer, 8 stop speaking);
// `command_session` is true while a command session is open.
std::optional<ScreenRequest> parse_screen_request(std::string_view text, bool has_selection, std::uint8_t talk_kind,
                                                  bool command_session);

}  // namespace vireth::text::screen_intent
