// Minimal form of the Write command's pieces that reply suggestions share: the editor check and
// the name placeholders of a draft. The Write command will replace them in place.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "command/ai_edit.h"

namespace vireth::command {

// The editor ready for a request, or the outcome of its readiness error.
std::expected<EditorTarget, OutcomeCode> check_editor_available(AiEditServices& services);

// "[your name]", "[name]", "[my name]" and "[first name]" (any letter case) replaced by the name,
// or removed with the blank before them when there is none.
std::string fill_name_placeholders(std::string_view text, const std::optional<std::string>& first_name);

// The number of bracketed template placeholders ("[Recipient]", "[your company]") in a text.
std::size_t count_placeholders(std::string_view text);

}  // namespace vireth::command
