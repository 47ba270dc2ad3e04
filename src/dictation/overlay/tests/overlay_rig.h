// The overlay's test rig: simulated panels, a recording event bus, a stepped clock and a main
// thread the test runs by hand.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "core/events/events.h"
#include "core/logging/log.h"
#include "dictation/overlay/overlay.h"
#include "platform/sim_shell.h"
#include "core/runtime/clock.h"

namespace vireth::overlay::testing {

using namespace std::chrono_literals;

// Work posted to the main thread waits here until the test runs it.
class HandLoop final : public runtime::MainThread {
 public:
  void post(std::function<void()> f) override {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(f));
    changed_.notify_all();
  }
  // Waits (real time, with a deadline far above need) for `n` posted closures and runs them.
  bool run(std::size_t n = 1) {
    for (std::size_t i = 0; i < n; ++i) {
      std::function<void()> f;
      {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, 20s, [&] { return !queue_.empty(); })) return false;
        f = std::move(queue_.front());
        queue_.pop_front();
      }
      f();
    }
    return true;
  }
  std::size_t pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }
  void run_all() {
    while (pending() > 0) run();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;
};

// Snapshots the overlay panel at each event, so a test sees what was on screen when it arrived.
class PanelAtEvent final : public events::Sink {
 public:
  explicit PanelAtEvent(platform::SimPanels& panels) : panels_(panels) {}
  std::expected<void, std::string> deliver(const events::Event& event) override {
    std::lock_guard lock(mutex_);
    seen_.emplace_back(event.name, panels_.panel(kOverlayLabel));
    return {};
  }
  std::vector<std::pair<std::string, std::optional<platform::SimPanels::PanelState>>> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  platform::SimPanels& panels_;
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::optional<platform::SimPanels::PanelState>>> seen_;
};

class OverlayRig : public ::testing::Test {
 protected:
  OverlayRig() {
    panels.set_screens({{0, 0, 1920, 1080, 1.0}});
    bus.add_sink(sink);
    bus.add_sink(at_event);
  }
  void SetUp() override {
    overlay.create_recording_overlay();
    panels.clear_steps();
  }
  void TearDown() override {
    // Every thread the overlay started ends: nothing points at the panel, time runs on.
    panels.set_pointer(std::nullopt);
    const auto until = std::chrono::steady_clock::now() + 20s;
    while ((overlay.steps_in_flight() > 0 || loop.pending() > 0) && std::chrono::steady_clock::now() < until) {
      clock.advance(1s);
      loop.run_all();
      std::this_thread::yield();
    }
    EXPECT_EQ(overlay.steps_in_flight(), 0u);
  }

  OverlayHost host() {
    OverlayHost h;
    h.panels = &panels;
    h.events = &bus;
    h.clock = &clock;
    h.main_thread = &loop;
    h.state = &state;
    h.settings = [this] {
      std::lock_guard lock(settings_mutex);
      return settings;
    };
    h.emit_active_mode = [this] { ++active_mode_sent; };
    h.user_input_since = [this](runtime::Clock::time_point) { return user_input.load() ? std::optional(true) : std::optional(false); };
    h.note_editor_notice_shown = [this] { ++notices_counted; };
    return h;
  }

  void set_style(settings::OverlayStyle style) {
    std::lock_guard lock(settings_mutex);
    settings.overlay_style = style;
  }
  bool visible() const { return panels.panel(kOverlayLabel)->visible; }
  // Lets the threads waiting on the clock reach it, then moves the time on.
  void step(std::chrono::milliseconds d, std::size_t sleepers = 1) {
    ASSERT_TRUE(clock.wait_for_sleepers(sleepers)) << "at " << clock.now().time_since_epoch().count() / 1000000 << " ms";
    clock.advance(d);
  }
  // Waits (real time) until every thread the overlay started has ended.
  bool threads_done() {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (overlay.steps_in_flight() > 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    return overlay.steps_in_flight() == 0;
  }
  // The pointer in the middle of the overlay.
  void point_at_overlay() {
    const auto p = *panels.panel(kOverlayLabel);
    panels.set_pointer(platform::Point{p.x + p.width / 2, p.y + p.height / 2});
  }

  platform::SimPanels panels;
  events::EventBus bus;
  std::shared_ptr<events::RecordingSink> sink = std::make_shared<events::RecordingSink>();
  std::shared_ptr<PanelAtEvent> at_event = std::make_shared<PanelAtEvent>(panels);
  runtime::SteppedClock clock;
  HandLoop loop;
  std::mutex settings_mutex;
  settings::AppSettings settings;
  std::atomic<int> active_mode_sent{0}, notices_counted{0};
  std::atomic<bool> user_input{false};
  log::Capture logs{log::Level::debug};
  OverlayState state;  // each test's own session and ownership flag
  Overlay overlay{host()};
};

}  // namespace vireth::overlay::testing
