// The Write command's pieces that reply suggestions share: the editor check (in its minimal form)
// and the name placeholders of a draft.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "assistant/command/ai_edit.h"

namespace vireth::command {

// The editor ready for a request, or the outcome of its readiness error; no hook: not set up.
// During a self-test (`self_test`) with VIRETH_SELFTEST_NO_EDITOR set (any value, the empty one
// included), `editor_too_slow` at once, without asking the hook.
std::expected<EditorTarget, OutcomeCode> check_editor_available(const PrepareEditor& prepare_editor,
                                                                bool self_test = false);

// "[your name]", "[your full name]", "[name]", "[your first name]" and "[my name]" (any letter
// case) replaced by the name, or by nothing when there is none; without a name a line left blank
// by the removal is dropped. Trailing white space is trimmed.
std::string fill_name_placeholders(std::string_view text, const std::optional<std::string>& first_name);

// The number of bracketed placeholders ("[Recipient]", "[your company]"): 2 to 80 characters
// with a letter and no line break, not a Markdown link's text.
std::size_t count_placeholders(std::string_view text);

}  // namespace vireth::command
