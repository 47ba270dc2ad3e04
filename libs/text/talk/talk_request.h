// The verdict every local rule on a spoken request ends in, and the clean-up of the text it
// carries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/edit_catalogue.h"
#include "text/talk/small_talk.h"

namespace vireth::text::talk {

// The kinds, by their fixed values. write, ask, small_talk, read_aloud, show_last_answer and
// stop_speaking are requests for the assistant; dictation and unclear carry no usable request.
enum class TalkKind : std::uint8_t {
  edit = 0,
  write = 1,
  ask = 2,
  small_talk = 3,
  dictation = 4,
  unclear = 5,
  read_aloud = 6,
  show_last_answer = 7,
  stop_speaking = 8,
};

struct TalkRequest {
  TalkKind kind = TalkKind::dictation;
  EditRecognition edit;                      // edit: the recognised steps or quick command
  std::string text;                          // write and ask: the tidied request
  SmallTalkKind small_talk = SmallTalkKind::none;  // small_talk: never none
  std::optional<std::string> phrasing;       // unclear: the nearest fixed phrasing, if any
};

// The text without leading white space and punctuation (! , - . : ; – — …) and without trailing
// white space and , . ! ; … ("?" and ":" stay at the end).
std::string tidy_command_text(std::string_view text);

}  // namespace vireth::text::talk
