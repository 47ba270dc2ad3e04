// The outcome codes every voice command ends with, and their snake_case names as the overlay
// and the log show them. Plain data; safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vireth::command {

using OutcomeCode = std::uint8_t;

inline constexpr std::array<std::string_view, 59> kOutcomeNames = {
    "scratched", "deleted", "undone", "redone", "copied", "bold", "italic", "underlined",
    "strikethrough", "heading", "bulleted", "numbered", "done", "highlight_first", "password_field",
    "vireth_window_front", "result_on_clipboard", "nothing_to_scratch", "no_formatting", "no_underline",
    "cannot_transform", "details_changed", "too_long", "editor_not_set_up", "editor_too_slow", "empty",
    "failed", "not_heard", "phrase_not_found", "needs_editor_inline", "no_formatting_inline",
    "typed_for_you", "written", "format_removed", "small_talk", "format_not_removed",
    "format_not_applied", "answered", "write_no_field", "nothing_to_write", "cancelled",
    "unsafe_change", "translation_not_ready", "screen_read", "screen_read_moved",
    "screen_needs_permission", "screen_off", "screen_private", "screen_nothing", "screen_copied",
    "reading_aloud", "voice_unavailable", "typed_not_applied", "answer_back", "no_answer",
    "voice_stopped", "screen_nothing_found", "email_written", "inserted"};

// Named codes the voice commands use by name.
namespace outcome {
inline constexpr OutcomeCode kScratched = 0;
inline constexpr OutcomeCode kDeleted = 1;
inline constexpr OutcomeCode kUndone = 2;
inline constexpr OutcomeCode kRedone = 3;
inline constexpr OutcomeCode kCopied = 4;
inline constexpr OutcomeCode kBold = 5;
inline constexpr OutcomeCode kDone = 12;
inline constexpr OutcomeCode kHighlightFirst = 13;
inline constexpr OutcomeCode kPasswordField = 14;
inline constexpr OutcomeCode kVirethWindowFront = 15;
inline constexpr OutcomeCode kResultOnClipboard = 16;
inline constexpr OutcomeCode kNothingToScratch = 17;
inline constexpr OutcomeCode kNoFormatting = 18;
inline constexpr OutcomeCode kNoUnderline = 19;
inline constexpr OutcomeCode kCannotTransform = 20;
inline constexpr OutcomeCode kDetailsChanged = 21;
inline constexpr OutcomeCode kTooLong = 22;
inline constexpr OutcomeCode kEditorNotSetUp = 23;
inline constexpr OutcomeCode kEditorTooSlow = 24;
inline constexpr OutcomeCode kEmpty = 25;
inline constexpr OutcomeCode kFailed = 26;
inline constexpr OutcomeCode kNotHeard = 27;
inline constexpr OutcomeCode kPhraseNotFound = 28;
inline constexpr OutcomeCode kNeedsEditorInline = 29;
inline constexpr OutcomeCode kNoFormattingInline = 30;
inline constexpr OutcomeCode kFormatRemoved = 33;
inline constexpr OutcomeCode kFormatNotRemoved = 35;
inline constexpr OutcomeCode kFormatNotApplied = 36;
inline constexpr OutcomeCode kNothingToWrite = 39;
inline constexpr OutcomeCode kCancelled = 40;
inline constexpr OutcomeCode kUnsafeChange = 41;
inline constexpr OutcomeCode kTranslationNotReady = 42;
inline constexpr OutcomeCode kTypedNotApplied = 52;
inline constexpr OutcomeCode kSmallTalk = 34;
inline constexpr OutcomeCode kAnswered = 37;
inline constexpr OutcomeCode kWriteNoField = 38;
inline constexpr OutcomeCode kScreenNothing = 48;
inline constexpr OutcomeCode kReadingAloud = 50;
inline constexpr OutcomeCode kVoiceUnavailable = 51;
inline constexpr OutcomeCode kAnswerBack = 53;
inline constexpr OutcomeCode kNoAnswer = 54;
inline constexpr OutcomeCode kVoiceStopped = 55;
inline constexpr OutcomeCode kInserted = 58;
// Inside some runs: no outcome set yet. Never part of a result.
inline constexpr OutcomeCode kUnset = 59;
}  // namespace outcome

// The name of an outcome code 0 to 58.
constexpr std::string_view command_outcome_name(OutcomeCode code) { return kOutcomeNames.at(code); }

// The code of a name; none when the table has no such name.
constexpr std::optional<OutcomeCode> command_outcome_code(std::string_view name) {
  for (std::size_t i = 0; i < kOutcomeNames.size(); ++i)
    if (kOutcomeNames[i] == name) return static_cast<OutcomeCode>(i);
  return std::nullopt;
}

// Codes 0 to 12, 31 to 34, 43, 44, 49, 55, 57 and 58.
constexpr bool is_success_outcome(OutcomeCode code) {
  return code <= 12 || (code >= 31 && code <= 34) || code == 43 || code == 44 || code == 49 || code == 55 ||
         code == 57 || code == 58;
}

// Whether a command ended having changed, written, answered and kept nothing: the words that
// asked for it went nowhere (the text to change was not found or not selected, the app or the
// field refused it, it needed what is not set up, it was not understood).
constexpr bool outcome_changed_nothing(OutcomeCode code) {
  return (code >= 13 && code <= 28 && code != 16) || code == 35 || code == 36 || code == 39 || code == 41 ||
         (code >= 45 && code <= 48) || code == 51 || code == 54 || code == 56;
}

}  // namespace vireth::command
