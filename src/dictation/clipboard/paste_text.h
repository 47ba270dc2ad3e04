// Puts one finished text into the focused application the way the settings ask: the clipboard
// and a paste chord, typed keys, an external script, or not at all; then the submit key and the
// clipboard handling. Runs on the main thread under the key simulator lock.
#pragma once

#include <chrono>
#include <expected>
#include <mutex>
#include <utility>
#include <string>
#include <string_view>

#include "dictation/clipboard/output_app.h"
#include "textops/pasteboard.h"

namespace vireth::clipboard {

using PasteResult = std::expected<void, std::string>;

inline constexpr std::string_view kSimulatorMissing = "Keyboard simulator state is not initialized";
inline constexpr std::string_view kSimulatorLockFailed = "Failed to lock the keyboard simulator";
// The wait after which the clipboard's earlier content comes back.
inline constexpr auto kClipboardRestoreWait = std::chrono::seconds(1);

PasteResult paste_text(OutputApp& app, std::string text);

// Puts the clipboard's earlier content back `wait` from now (waited on the output's clock) unless
// something else has written the clipboard since.
void restore_clipboard_later(OutputApp& app, textops::PasteboardRestore restore,
                             std::chrono::nanoseconds wait = kClipboardRestoreWait);

// The application's key simulator under its lock, or the error of a missing simulator or a lock
// that failed.
std::expected<std::pair<std::unique_lock<std::mutex>, textops::Simulator*>, std::string> lock_simulator(OutputApp& app);

// "CtrlV", "Direct", "None", "ShiftInsert", "CtrlShiftV", "ExternalScript".
std::string_view paste_method_log_name(settings::PasteMethod method);

}  // namespace vireth::clipboard
