// The process's one pair of last insertion records, and the world they read on this computer:
// the front application from the desktop, user input from the key listener's tap record or,
// without a tap, from the system's idle time with this application's own keystrokes left out
// (learn/user_input.h).
//
// Thread rules: the process records may be used from any thread; connecting swaps the world under
// its own lock, which is never held while the records' locks are.
#pragma once

#include "assistant/command/insertion.h"
#include "learning/user_input/user_input.h"
#include "platform/desktop.h"
#include "platform/key_listener.h"

namespace vireth::command {

// `desktop`, `listener`, `clock` and `taps` must outlive this object.
class DesktopInsertionWorld final : public InsertionWorld {
 public:
  DesktopInsertionWorld(platform::Desktop& desktop, const platform::KeyListener& listener, runtime::Clock& clock,
                        learn::InputTapRecord& taps = learn::input_tap_record())
      : desktop_(desktop), listener_(listener), clock_(clock), taps_(taps) {}

  runtime::Clock& clock() override { return clock_; }
  std::optional<std::int32_t> front_pid() override;
  bool event_tap_running() override;
  std::optional<Instant> last_user_input_instant() override;
  std::uint8_t seconds_since_user_input(Instant since) override;

 private:
  platform::Desktop& desktop_;
  const platform::KeyListener& listener_;
  runtime::Clock& clock_;
  learn::InputTapRecord& taps_;
};

// The process's records. Until a world is connected no record is current (no front application
// is known).
InsertionRecords& insertion_records();
// Makes the process records read `world` from now on; `world` must stay alive until it is replaced
// (the platform lives for the whole process). Null disconnects.
void connect_insertion_world(InsertionWorld* world);

}  // namespace vireth::command
