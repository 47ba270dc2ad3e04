// What the dictation task captured when a spoken command began (the focus, the selection, the
// user's clipboard), the kinds of spoken command with their log labels, and the putting back of
// the saved clipboard. Plain data; the function is safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/pasteboard.h"
#include "textops/focus.h"
#include "textops/pasteboard.h"
#include "textops/selection.h"

namespace vireth::command {

// Spoken command kinds: the Talk dispatcher takes 0 and 1, the command runner 2 and 3.
inline constexpr std::uint8_t kTalkDictateKey = 0;
inline constexpr std::uint8_t kTalkTalkKey = 1;
inline constexpr std::uint8_t kDictationScratch = 2;
inline constexpr std::uint8_t kDictationInstruction = 3;

inline constexpr std::array<std::string_view, 4> kSpokenKindLabels = {
    "talk (dictate key)", "talk (talk key)", "dictation (scratch)", "dictation (instruction)"};

constexpr bool is_talk_kind(std::uint8_t kind) { return kind <= kTalkTalkKey; }
// Kinds above 3 are read as kind 3.
constexpr std::string_view spoken_kind_label(std::uint8_t kind) { return kSpokenKindLabels[kind < 4 ? kind : 3]; }

// The start selection is a text, protected (Refused: a secure field, nothing was read), or none
// (any other kind). The saved clipboard is valid unless its state is None; its change count is
// the pasteboard's at the moment of saving.
struct CommandCapture {
  std::optional<textops::FocusTarget> start_focus;
  std::optional<textops::SelectionRead> start_selection;
  std::optional<textops::PasteboardRestore> saved_clipboard;
};

// Writes the saved clipboard back when it is valid, the pasteboard has not changed since it was
// saved, and synthetic output is not switched off; the saved clipboard is used up either way.
// Gives the capture's start focus.
std::optional<textops::FocusTarget> restore_pasteboard_items(platform::Pasteboard* pasteboard, CommandCapture& capture);

}  // namespace vireth::command
