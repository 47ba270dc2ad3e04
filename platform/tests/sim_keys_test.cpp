// Tests of the simulated key listener's releases: a release waits for a running call of its own
// watch or grab only, so a lock a sink needs may be held around a release on another thread (as
// the hotkey registry holds its active set around an ungrab while a sink reads that set), and a
// grab released during a delivery is not called after its release returned.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "build_speed.h"
#include "platform/sim_keys.h"

namespace vireth::platform {
namespace {

using namespace std::chrono_literals;
using test_fixtures::scaled_run;

constexpr std::uint8_t kTyped = 0;
constexpr KeyChord kGrabbed{0x4, 38};

TEST(SimKeys, AReleaseUnderALockASinkWaitsForDoesNotWaitForThatSink) {
  for (const bool ungrab : {true, false}) {
    SCOPED_TRACE(ungrab ? "ungrab" : "release of another watch");
    auto keys = std::make_shared<SimKeys>();
    auto listener = sim_key_listener_service(keys);
    std::mutex set_lock;  // the lock the sink needs, held around the release
    std::promise<void> in_sink;
    std::promise<void> locked;
    bool sink_got_lock = false;
    auto watch = listener->watch([&](const RawKeyEvent& e) {
      if (e.kind != 0 || e.key != kTyped || !e.pressed) return;
      in_sink.set_value();
      // Gives up after a while rather than hang the test when the release waits for this call.
      const auto deadline = std::chrono::steady_clock::now() + scaled_run(10s);
      while (!(sink_got_lock = set_lock.try_lock()) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
      }
      if (sink_got_lock) set_lock.unlock();
    });
    ASSERT_TRUE(watch);
    auto other = listener->watch([](const RawKeyEvent&) {});
    ASSERT_TRUE(other);
    ASSERT_TRUE(listener->grab(kGrabbed, [](ChordState) {}));

    std::thread releaser([&, in_sink_done = in_sink.get_future()] {
      std::lock_guard lock(set_lock);
      locked.set_value();
      in_sink_done.wait();
      if (ungrab) {
        EXPECT_TRUE(listener->ungrab(kGrabbed));
      } else {
        other->reset();
      }
    });
    locked.get_future().wait();
    keys->key(kTyped, true);
    releaser.join();
    EXPECT_TRUE(sink_got_lock) << "the release waited for the sink that waited for its lock";
  }
}

TEST(SimKeys, AGrabReleasedDuringADeliveryIsNotCalledAfterItsReleaseReturned) {
  auto keys = std::make_shared<SimKeys>();
  auto listener = sim_key_listener_service(keys);
  int handler_calls = 0;
  ASSERT_TRUE(listener->grab(kGrabbed, [&](ChordState) { ++handler_calls; }));
  // Watches are called before grabs: this one releases the grab on the delivering thread.
  auto watch = listener->watch([&](const RawKeyEvent& e) {
    if (e.kind == 0 && e.key == kGrabbed.key && e.pressed) EXPECT_TRUE(listener->ungrab(kGrabbed));
  });
  ASSERT_TRUE(watch);
  keys->modifier(0x4, true);
  keys->key(kGrabbed.key, true);
  EXPECT_EQ(handler_calls, 0);
  EXPECT_FALSE(listener->grabbed(kGrabbed));
}

TEST(SimKeys, AnUngrabWaitsForItsHandlerOnAnotherThreadAndNotOnItsOwn) {
  auto keys = std::make_shared<SimKeys>();
  auto listener = sim_key_listener_service(keys);
  std::promise<void> in_handler;
  std::promise<void> ungrab_started;
  auto started = ungrab_started.get_future();
  std::atomic<bool> handler_returned{false};
  ASSERT_TRUE(listener->grab(kGrabbed, [&](ChordState s) {
    if (s != ChordState::Pressed) return;
    in_handler.set_value();
    started.wait();
    std::this_thread::sleep_for(50ms);
    handler_returned = true;
  }));
  keys->modifier(0x4, true);
  std::thread injector([&] { keys->key(kGrabbed.key, true); });
  in_handler.get_future().wait();
  ungrab_started.set_value();
  ASSERT_TRUE(listener->ungrab(kGrabbed));
  EXPECT_TRUE(handler_returned) << "the ungrab returned while its handler was running";
  injector.join();

  // A handler that ungrabs its own grab on the delivering thread does not wait for itself.
  ASSERT_TRUE(listener->grab(kGrabbed, [&](ChordState s) {
    if (s == ChordState::Pressed) EXPECT_TRUE(listener->ungrab(kGrabbed));
  }));
  keys->key(kGrabbed.key, false);
  keys->key(kGrabbed.key, true);
  EXPECT_FALSE(listener->grabbed(kGrabbed));
}

}  // namespace
}  // namespace vireth::platform
