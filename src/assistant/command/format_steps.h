// The formatting keystrokes of an edit plan, each checked afterwards by reading the selection's
// formatting (by accessibility, or for browsers and Docs by copying the selection as HTML), and
// the memory of which formats are on in the target window. Keys hold the key simulator's lock
// for their own presses only; readings by accessibility are made without it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "dictation/spoken_command/action_words.h"
#include "assistant/command/step_context.h"
#include "textops/format_flags.h"

namespace vireth::command {

// One format step of a plan: style 0 bold, 1 italic, 2 underline, 3 strikethrough, 4 heading,
// 5 subheading, 6 bullets, 7 numbering, 8 clear formatting; its shortcut in the front application.
struct FormatStep {
  bool remove = false;
  std::uint8_t style = 0;
  std::string shortcut;
};

inline constexpr std::uint8_t kFormatOff = 0;
inline constexpr std::uint8_t kFormatOn = 1;
inline constexpr std::uint8_t kFormatUndetermined = 2;

// The front application's formatting profile for the context's focus.
const AppFormatProfile& context_format_profile(StepContext& context);

// Whether style 0 to 3 is on in the selection; for removal, on anywhere in it.
std::uint8_t format_state(StepContext& context, std::uint8_t style, bool for_removal);
// The four flags at once; none when undetermined.
std::optional<textops::FormatFlags> selection_formats(StepContext& context, bool for_removal);
// The profile's clear-formatting shortcut, when the styles on are all among `removing`.
std::optional<std::string> clear_formats_shortcut(StepContext& context, const std::vector<std::uint8_t>& removing);

struct FormatApplied {
  std::vector<std::uint8_t> applied, removed;
  bool operator==(const FormatApplied&) const = default;
};
struct FormatNotApplied {
  bool remove = false;
  std::uint8_t style = 0;
  std::vector<std::uint8_t> applied;  // the styles applied before it
  bool operator==(const FormatNotApplied&) const = default;
};
struct FormatShortcutFailed {
  std::vector<std::uint8_t> applied;  // the styles applied before it
  bool operator==(const FormatShortcutFailed&) const = default;
};
using FormatResult = std::variant<FormatApplied, FormatNotApplied, FormatShortcutFailed>;

// Presses each step's shortcut and reads the state back (a second press when the first did not
// take); keys already pressed are never undone.
FormatResult apply_format_steps(StepContext& context, const std::vector<FormatStep>& steps);

// The styles the steps applied, whatever the result.
const std::vector<std::uint8_t>& applied_styles(const FormatResult& result);

// Remembers styles 0 to 3 of `styles` as on in the context's window.
void remember_applied_formats(StepContext& context, const std::vector<std::uint8_t>& styles);

}  // namespace vireth::command
