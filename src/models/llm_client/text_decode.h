// Turning reply bytes into text: by the charset a reply's content type names, or as UTF-8 with
// invalid sequences replaced by U+FFFD (text::decode_utf8_lossy).
#pragma once

#include <string>
#include <string_view>

namespace vireth::llm_client {

// The body as text by the charset of `content_type` ("text/plain; charset=iso-8859-1"); UTF-8
// when it names none, or one this system cannot convert from.
std::string decode_body_text(std::string_view bytes, std::string_view content_type);

}  // namespace vireth::llm_client
