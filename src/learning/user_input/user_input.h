// Whether the user pressed a key or a mouse button after a given instant, telling the user's
// own changes from those this application makes: input within 100 ms before to 600 ms after the
// application's own latest paste or keystroke is its own and does not count.
// Thread rules: callable from any thread; the tap record is two atomics, the own keystroke sits
// behind its own lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "platform/key_listener.h"
#include "core/runtime/clock.h"

namespace vireth::learn {

enum class InputSeen : std::uint8_t { No = 0, Yes = 1, Unknown = 2 };

// The record of this application's own key listener taps: how many run, and the time of the
// last event one saw as microseconds after the clock's origin plus 1 (0: none yet).
struct InputTapRecord {
  std::atomic<int> running{0};
  std::atomic<std::uint64_t> last_event{0};
};
InputTapRecord& input_tap_record();
// A running tap calls this for every key or button press it sees.
void note_tap_event(InputTapRecord& record, runtime::Clock::time_point at);

// Asks the tap record when a tap runs, else the system through `listener`; the application's own
// latest input is the one every paste and keystroke records (textops::note_last_paste_instant).
InputSeen user_input_since(runtime::Clock::time_point instant, const platform::KeyListener& listener,
                           runtime::Clock& clock, InputTapRecord& record = input_tap_record());

}  // namespace vireth::learn
