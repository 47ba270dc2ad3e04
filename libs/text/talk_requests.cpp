// Minimal form of the talk request classifier.
#include "text/talk_requests.h"

#include "text/edit_command.h"

namespace vireth::text {

TalkRequest parse_talk_request(std::string_view text, std::uint32_t /*flags*/) {
  return TalkRequest{kTalkEditRequest, recognise_edit_command(text), {}};
}

}  // namespace vireth::text
