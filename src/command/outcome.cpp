// The outcome names of the voice commands (see outcome.h).
#include "command/outcome.h"

#include <array>

namespace vireth::command {
namespace {

constexpr std::array<std::string_view, kCommandOutcomeCount> kOutcomeNames = {
    "scratched", "deleted", "undone", "redone", "copied", "bold", "italic", "underlined", "strikethrough", "heading",
    "bulleted", "numbered", "done", "highlight_first", "password_field", "vireth_window_front", "result_on_clipboard",
    "nothing_to_scratch", "no_formatting", "no_underline", "cannot_transform", "details_changed", "too_long",
    "editor_not_set_up", "editor_too_slow", "empty", "failed", "not_heard", "phrase_not_found", "needs_editor_inline",
    "no_formatting_inline", "typed_for_you", "written", "format_removed", "small_talk", "format_not_removed",
    "format_not_applied", "answered", "write_no_field", "nothing_to_write", "cancelled", "unsafe_change",
    "translation_not_ready", "screen_read", "screen_read_moved", "screen_needs_permission", "screen_off", "screen_private",
    "screen_nothing", "screen_copied", "reading_aloud", "voice_unavailable", "typed_not_applied", "answer_back",
    "no_answer", "voice_stopped", "screen_nothing_found", "email_written", "inserted",
};

}  // namespace

std::optional<std::string_view> command_outcome_name(std::uint8_t code) {
  if (code >= kOutcomeNames.size()) return std::nullopt;
  return kOutcomeNames[code];
}

std::optional<std::uint8_t> command_outcome_code(std::string_view name) {
  for (std::size_t i = 0; i < kOutcomeNames.size(); ++i)
    if (kOutcomeNames[i] == name) return static_cast<std::uint8_t>(i);
  return std::nullopt;
}

}  // namespace vireth::command
