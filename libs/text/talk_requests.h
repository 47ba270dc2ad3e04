// Minimal form of the talk-understanding request classifier: every request is read as an edit
// request (kind 0) carrying the edit-command recognition of the utterance; the
// talk-understanding rules will replace it in place with the full set of request kinds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text/edit_catalogue.h"

namespace vireth::text {

// Kinds 0 to 8; 0 is an edit request, 4 and 5 are the further edit-like kinds.
inline constexpr std::uint8_t kTalkEditRequest = 0;

struct TalkRequest {
  std::uint8_t kind = kTalkEditRequest;
  EditRecognition edit;  // for kind 0
  std::string text;      // the text some kinds carry
};

TalkRequest parse_talk_request(std::string_view text, std::uint32_t flags = 0);

}  // namespace vireth::text
