// The local reading of a spoken request before any language model is asked: the matcher's
// verdict revised by the caller's switches and a few cross-checks, and the comparison of a
// request that was not understood with the fixed phrasings.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "text/talk/talk_request.h"

namespace vireth::text::talk {

struct TalkParseOptions {
  bool conversational = false;       // a conversation is going on: questions read as questions
  bool unused = false;               // kept in its place; not read by these rules
  bool prefer_answers = false;       // verdicts that cannot stand on their own become questions
  bool check_write_request = false;  // a write verdict stands when the text asks for a message
};

// The verdict on a spoken request (usually without the assistant's name).
TalkRequest parse_talk_request(std::string_view text, const TalkParseOptions& options);

// A dictation verdict, or an unclear one without a suggestion, revised against the fixed
// phrasings: a longer request that sounds like none of them becomes a question.
TalkRequest match_known_edit_phrase(TalkRequest request, std::string_view text);

// The fixed phrasing the text (hesitations removed) sounds closest to, or nothing.
std::optional<std::string> nearest_known_edit_phrase(std::string_view text);

}  // namespace vireth::text::talk
