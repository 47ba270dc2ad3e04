// Where every press and release of a bound combination arrives, from either back end: dictation
// bindings go to the transcription coordinator, the others to their action, the answer card's
// keys to the card; the Get started card hears of the transcribe and cycle-mode keys.
// Never blocks: slow work goes to the coordinator's channel, the action or a fresh thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string_view>

#include "shortcuts/shortcut/bindings/shortcut_app.h"

namespace vireth::shortcut {

inline constexpr std::string_view kHandlerTarget = "vireth_app_lib::shortcut::handler";

// Presses of transcribe, command and cycle_mode (in this order) that reached the handler.
extern std::array<std::atomic<std::uint64_t>, 3> SHORTCUT_PRESS_COUNTS;

void handle_shortcut_event(ShortcutApp& app, std::string_view binding_id, std::string_view shortcut, bool pressed);

}  // namespace vireth::shortcut
