// Turning the model's raw text into the text the user would have typed: the wrapping models add
// (a code fence, quotation marks, subject lines in a mail body) removed, the user's name put in
// for name placeholders, a greeting to someone the user never named replaced, the e-mail's frame
// and the spelling preference applied. Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "command/write/app_kind.h"

namespace vireth::command::write {

std::string shape_written_text(std::string_view text, AppKind kind, const std::optional<std::string>& first_name,
                               bool american, std::string_view source_words);

}  // namespace vireth::command::write
