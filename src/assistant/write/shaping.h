// Turning the model's raw text into the text the user would have typed: the wrapping models add
// (a code fence, quotation marks, subject lines in a mail body) removed, the user's name put in
// for name placeholders, a greeting to someone the user never named replaced, the e-mail's frame
// and the spelling preference applied; and the fixed text for a creative request the model would
// not write. Safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/app/app_handle.h"
#include "assistant/write/app_kind.h"
#include "text/talk/request_kind.h"

namespace vireth::command::write {

std::string shape_written_text(std::string_view text, AppKind kind, const std::optional<std::string>& first_name,
                               bool american, std::string_view source_words);

// `fallback_write_text`: the fixed occasion text for the kind and request, else for a joke, pun
// or riddle one from the humour bank (for the user's region and the request's topical subject,
// then without the subject); none otherwise.
std::optional<std::string> fallback_write_text(const app::AppHandle& app, std::optional<text::talk::RequestKind> kind,
                                               std::string_view request);

}  // namespace vireth::command::write
