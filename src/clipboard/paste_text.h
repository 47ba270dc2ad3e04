// Puts one finished text into the focused application the way the settings ask: the clipboard
// and a paste chord, typed keys, an external script, or not at all; then the submit key and the
// clipboard handling. Runs on the main thread under the key simulator lock.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "clipboard/output_app.h"

namespace vireth::clipboard {

using PasteResult = std::expected<void, std::string>;

inline constexpr std::string_view kSimulatorMissing = "Keyboard simulator state is not initialized";
inline constexpr std::string_view kSimulatorLockFailed = "Failed to lock the keyboard simulator";
// The wait after which the clipboard's earlier content comes back.
inline constexpr auto kClipboardRestoreWait = std::chrono::seconds(1);

PasteResult paste_text(OutputApp& app, std::string text);

// "CtrlV", "Direct", "None", "ShiftInsert", "CtrlShiftV", "ExternalScript".
std::string_view paste_method_log_name(settings::PasteMethod method);

}  // namespace vireth::clipboard
