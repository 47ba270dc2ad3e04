// User input since an instant (see user_input.h).
#include "learning/user_input/user_input.h"

#include <cmath>

#include "textops/sent_input.h"

namespace vireth::learn {

using namespace std::chrono_literals;

InputTapRecord& input_tap_record() {
  static InputTapRecord record;
  return record;
}

void note_tap_event(InputTapRecord& record, runtime::Clock::time_point at) {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
  record.last_event.store(static_cast<std::uint64_t>(std::max<std::int64_t>(us, 0)) + 1, std::memory_order_release);
}

InputSeen user_input_since(runtime::Clock::time_point instant, const platform::KeyListener& listener,
                           runtime::Clock& clock, InputTapRecord& record) {
  if (record.running.load(std::memory_order_acquire) > 0) {
    const auto last = record.last_event.load(std::memory_order_acquire);
    if (last == 0) return InputSeen::No;
    const runtime::Clock::time_point at{std::chrono::microseconds(last - 1)};
    return at > instant ? InputSeen::Yes : InputSeen::No;
  }
  const auto seconds = listener.seconds_since_last_input();
  // A negative or unrepresentable answer tells nothing.
  if (!seconds || !std::isfinite(*seconds) || *seconds < 0 || *seconds > 1e9) return InputSeen::Unknown;
  const auto ago = std::chrono::duration_cast<runtime::Clock::duration>(std::chrono::duration<double>(*seconds));
  const auto now = clock.now();
  if (now.time_since_epoch() < ago) return InputSeen::Unknown;
  const auto input = now - ago;
  if (const auto own = textops::last_sent_input_at()) {
    const bool counts = input + 100ms < *own || input > *own + 600ms;
    if (!counts) return InputSeen::No;
  }
  return input > instant ? InputSeen::Yes : InputSeen::No;
}

}  // namespace vireth::learn
