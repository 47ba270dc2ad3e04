// Tests of user input since an instant.
#include <gtest/gtest.h>

#include "learning/user_input/user_input.h"
#include "platform/sim.h"
#include "textops/sent_input.h"

namespace vireth::learn {
namespace {

using namespace std::chrono_literals;

TEST(UserInput, SinceAnInstant) {
  const struct {
    const char* what;
    std::optional<double> seconds_ago;  // the system's last key or button press
    std::optional<std::chrono::milliseconds> own_ago;  // this application's paste
    runtime::Clock::duration instant_ago;
    InputSeen seen;
  } cases[] = {
      {"nothing since", 5.0, std::nullopt, 2s, InputSeen::No},
      {"a key since", 1.0, std::nullopt, 2s, InputSeen::Yes},
      {"our paste 50 ms before the key", 1.0, 1050ms, 2s, InputSeen::No},
      {"a click 700 ms after our paste", 1.0, 1700ms, 2s, InputSeen::Yes},
      {"the key 100 ms before our paste", 1.0, 900ms, 2s, InputSeen::No},
      {"the key 150 ms before our paste", 1.0, 850ms, 2s, InputSeen::Yes},
      {"the system cannot tell", std::nullopt, std::nullopt, 2s, InputSeen::Unknown},
      {"before the clock's origin", 100.0, std::nullopt, 2s, InputSeen::Unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::SimPlatform sim;
    runtime::ManualClock clock;
    clock.advance(10s);
    InputTapRecord record;
    sim.state().keys->set_seconds_since_input(c.seconds_ago);
    textops::clear_last_sent_input();
    if (c.own_ago) {
      clock.advance(-*c.own_ago);
      textops::note_last_paste_instant(clock.now());
      clock.advance(*c.own_ago);
    }
    EXPECT_EQ(user_input_since(clock.now() - c.instant_ago, sim.platform().key_listener(), clock, record), c.seen);
  }
  textops::clear_last_sent_input();
}

TEST(UserInput, TheTapRecordWhileATapRuns) {
  platform::SimPlatform sim;
  runtime::ManualClock clock;
  clock.advance(10s);
  sim.state().keys->set_seconds_since_input(0.0);  // the system would say yes; the tap decides
  InputTapRecord record;
  record.running = 1;
  EXPECT_EQ(user_input_since(clock.now() - 1s, sim.platform().key_listener(), clock, record), InputSeen::No);
  note_tap_event(record, clock.now() - 500ms);
  EXPECT_EQ(user_input_since(clock.now() - 1s, sim.platform().key_listener(), clock, record), InputSeen::Yes);
  EXPECT_EQ(user_input_since(clock.now() - 100ms, sim.platform().key_listener(), clock, record), InputSeen::No);
}

}  // namespace
}  // namespace vireth::learn
