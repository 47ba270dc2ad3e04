// The instant of the latest input this application sent itself (pastes and simulated keys), which
// the user-idle measure discounts, and the application's one key simulator behind its lock.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>

#include "platform/keyboard.h"

namespace vireth::textops {

// Stores now into LAST_SENT_INPUT_AT; called right before every paste and simulated keystroke.
void note_last_paste_instant();
// The same with the instant given, for callers that keep time on an injectable clock (whose
// instants are steady-clock instants).
void note_last_paste_instant(std::chrono::steady_clock::time_point at);
std::optional<std::chrono::steady_clock::time_point> last_sent_input_at();
void clear_last_sent_input();

// The key simulator of the application: one user at a time holds `mutex`. `keyboard` is null
// until the simulator is created.
struct KeySimulatorSlot {
  std::mutex mutex;
  platform::Keyboard* keyboard = nullptr;
};

}  // namespace vireth::textops
