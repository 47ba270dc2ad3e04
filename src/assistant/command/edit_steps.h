// The small steps an edit plan takes in the focused application: reading the selection, one
// Backspace, undo presses, a plain paste through the clipboard, the check that the focus has not
// moved, and telling learning from edits to leave the last dictation alone. Each step that sends
// keys holds the key simulator's lock for its own keys only, and first notes the instant so that
// the field watcher does not take the change for the user's. Pauses run on the context's clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "assistant/command/step_context.h"
#include "core/settings/app_settings.h"

namespace vireth::command {

// The selected text (with its HTML only when read by copying), nothing selected, a password
// field, or unreadable.
struct SelectionRead {
  enum class Kind : std::uint8_t { Text, NothingSelected, PasswordField, Unreadable };
  Kind kind = Kind::Unreadable;
  std::string text;
  std::optional<std::string> html;
  bool via_copy = false;
  bool operator==(const SelectionRead&) const = default;
};

// Success, no keyboard (none yet, or its lock cannot be had), or the key error's text.
struct KeyboardResult {
  enum class Kind : std::uint8_t { Ok, NoKeyboard, KeyError };
  Kind kind = Kind::Ok;
  std::string error;
  bool ok() const { return kind == Kind::Ok; }
};

inline constexpr std::uint8_t kPasteFailed = 0;
inline constexpr std::uint8_t kPasted = 1;
inline constexpr std::uint8_t kPasteNoKeyboard = 2;

// The previous read when it holds a text (and HTML, when HTML is wanted); else a fresh read,
// by accessibility first and by copying when that cannot tell or HTML is wanted.
SelectionRead read_selection(StepContext& context, const std::optional<SelectionRead>& previous, bool with_html);
// Paste methods that do not go through the clipboard: direct, none, external script.
bool paste_without_clipboard(const settings::AppSettings& settings);
KeyboardResult press_backspace(StepContext& context);
// Command+Z `count` times, 60 ms after each on the context's clock; the first key error stops.
KeyboardResult press_undo(StepContext& context, std::uint32_t count);
// The same presses with these keys and this clock.
KeyboardResult press_undo(textops::KeySimulatorSlot& keys, runtime::Clock& clock, std::uint32_t count);
// Saves the user's clipboard into the context's slot the first time, puts the text there, waits
// 40 ms, presses Command+V and waits 90 ms. kPasted, kPasteFailed or kPasteNoKeyboard.
std::uint8_t paste_plain_text(StepContext& context, std::string_view text);
// False when the focus cannot be read or moved to another process or element.
bool focus_unchanged(StepContext& context);
// Marks the last dictation as edited (not whole) when it went to `pid` and, with a text, when the
// two texts contain one another.
void unlearn_last_dictation(StepContext& context, std::int32_t pid, const std::optional<std::string>& text);

}  // namespace vireth::command
