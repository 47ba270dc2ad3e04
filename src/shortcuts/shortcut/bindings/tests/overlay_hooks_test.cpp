// The busy and read-aloud overlay hooks and the overlay's reposition: the session counter decides
// whether a hide may hide, the style "none" and a dictation keep the shows away, the two owners
// never hide each other's overlay, and the window operations go on when one of them fails.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/events/events.h"
#include "platform/sim_shell.h"
#include "core/runtime/clock.h"
#include "core/runtime/runtime.h"
#include "shortcuts/shortcut/bindings/overlay_hooks.h"
#include "shortcut_fixture.h"

namespace vireth::shortcut {
namespace {

// No session taken, no dictation holding the overlay, no busy show pending.
void reset_overlay_state() {
  overlay::overlay_state().session = 0;
  overlay::overlay_state().dictation_owns = false;
  BUSY_OVERLAY_GENERATION = 0;
  READ_ALOUD_OVERLAY_OWNER = 0;
}

// The two pairs of show and hide.
struct Hooks {
  std::string_view name;
  void (*show)(ShortcutApp&);
  void (*hide)(ShortcutApp&);
};
constexpr Hooks kBusy{"busy", show_busy_overlay, hide_busy_overlay};
constexpr Hooks kReading{"read aloud", show_read_aloud_overlay, hide_read_aloud_overlay};

class OverlayHooksTest : public ShortcutTest {
 protected:
  void SetUp() override {
    ShortcutTest::SetUp();
    reset_overlay_state();
    app_->overlay_window = [this](std::string_view label) -> std::optional<OverlayWindow> {
      if (!window_exists_ || label != kOverlayLabel) return std::nullopt;
      OverlayWindow w;
      w.set_size = [this](double width, double height) {
        calls_.push_back(fmt::format("size {}x{}", width, height));
        return wire::Status(std::unexpected(std::string("refused")));  // the rest still runs
      };
      w.outer_size = [this] { return physical_; };
      w.scale_factor = [] { return std::optional<double>(2.0); };
      w.move = [this](double x, double y) {
        calls_.push_back(fmt::format("move {},{}", x, y));
        return wire::Status();
      };
      w.show = [this] {
        calls_.push_back("show");
        return wire::Status();
      };
      return w;
    };
    app_->position_overlay = [this](double width, double height) {
      calls_.push_back(fmt::format("place {}x{}", width, height));
      return std::optional<WindowPoint>(WindowPoint{width, 900});
    };
    app_->hide_overlay = [this](std::uint64_t session) { hidden_.push_back(session); };
  }
  void set_style(settings::OverlayStyle style) {
    ASSERT_TRUE(store_->update_settings([&](settings::AppSettings& s) {
      s.overlay_style = style;
      return true;
    }));
  }

  bool window_exists_ = true;
  std::optional<WindowPoint> physical_;
  std::vector<std::string> calls_;
  std::vector<std::uint64_t> hidden_;
};

TEST_F(OverlayHooksTest, BusyShowAndHide) {
  show_busy_overlay(*app_);
  EXPECT_EQ(calls_, (std::vector<std::string>{"size 288x72", "place 288x72", "move 288,900", "show"}));
  hide_busy_overlay(*app_);
  EXPECT_EQ(hidden_, std::vector<std::uint64_t>{1});
  hide_busy_overlay(*app_);  // nothing pending any more
  EXPECT_EQ(hidden_.size(), 1u);

  // Two shows, one hide: the second show's session is still current.
  show_busy_overlay(*app_);
  show_busy_overlay(*app_);
  hide_busy_overlay(*app_);
  EXPECT_EQ(hidden_, (std::vector<std::uint64_t>{1, 3}));

  // A dictation takes the overlay over between the show and the hide: it stays visible.
  show_busy_overlay(*app_);
  ++overlay::overlay_state().session;
  hide_busy_overlay(*app_);
  EXPECT_EQ(hidden_.size(), 2u);
  EXPECT_EQ(BUSY_OVERLAY_GENERATION, 0u);
}

TEST_F(OverlayHooksTest, ShowsKeptAway) {
  struct Case {
    std::string_view name;
    settings::OverlayStyle style;
    bool dictating;
  };
  for (const auto& hooks : {kBusy, kReading}) {
    for (const auto& c : {Case{"style none", settings::OverlayStyle::None, false},
                          Case{"dictation owns it", settings::OverlayStyle::Live, true}}) {
      reset_overlay_state();
      hidden_.clear();
      set_style(c.style);
      overlay::overlay_state().dictation_owns = c.dictating;
      calls_.clear();
      hooks.show(*app_);
      hooks.hide(*app_);
      EXPECT_TRUE(calls_.empty()) << hooks.name << ": " << c.name;
      EXPECT_TRUE(hidden_.empty()) << hooks.name << ": " << c.name;
      EXPECT_EQ(overlay::overlay_state().session, 0u) << hooks.name << ": " << c.name;
    }
    // Without the window the session is still taken, and the hide follows it.
    reset_overlay_state();
    hidden_.clear();
    set_style(settings::OverlayStyle::Minimal);
    overlay::overlay_state().dictation_owns = false;
    window_exists_ = false;
    hooks.show(*app_);
    EXPECT_TRUE(calls_.empty()) << hooks.name;
    hooks.hide(*app_);
    EXPECT_EQ(hidden_, std::vector<std::uint64_t>{1}) << hooks.name;
    window_exists_ = true;
  }
}

TEST_F(OverlayHooksTest, AReadingShowsAtTheBusySizeAndItsEndHides) {
  show_read_aloud_overlay(*app_);
  EXPECT_EQ(calls_, (std::vector<std::string>{"size 288x72", "place 288x72", "move 288,900", "show"}));
  // "preparing" and then "speaking" both show: the hide takes the later session.
  show_read_aloud_overlay(*app_);
  hide_read_aloud_overlay(*app_);
  EXPECT_EQ(hidden_, std::vector<std::uint64_t>{2});
  hide_read_aloud_overlay(*app_);  // nothing pending any more
  EXPECT_EQ(hidden_.size(), 1u);
  EXPECT_EQ(READ_ALOUD_OVERLAY_OWNER, 0u);
}

// A busy show and a reading overlap: each owner's hide hides only while its own show was the
// last to take the overlay, and neither clears the other's token.
TEST_F(OverlayHooksTest, BusyAndReadingNeverHideEachOther) {
  for (const auto& [first, second] : {std::pair{kBusy, kReading}, std::pair{kReading, kBusy}}) {
    reset_overlay_state();
    hidden_.clear();
    first.show(*app_);   // session 1
    second.show(*app_);  // session 2
    first.hide(*app_);
    EXPECT_TRUE(hidden_.empty()) << first.name << " then " << second.name;
    second.hide(*app_);
    EXPECT_EQ(hidden_, std::vector<std::uint64_t>{2}) << first.name << " then " << second.name;
    EXPECT_EQ(BUSY_OVERLAY_GENERATION, 0u);
    EXPECT_EQ(READ_ALOUD_OVERLAY_OWNER, 0u);
  }
}

TEST_F(OverlayHooksTest, Reposition) {
  physical_ = WindowPoint{800, 200};  // at scale 2
  reposition_overlay(*app_);
  EXPECT_EQ(calls_, (std::vector<std::string>{"place 400x100", "move 400,900"}));
  calls_.clear();
  physical_.reset();  // the size cannot be read: the busy size stands in
  reposition_overlay(*app_);
  EXPECT_EQ(calls_, (std::vector<std::string>{"place 288x72", "move 288,900"}));
  calls_.clear();
  window_exists_ = false;
  reposition_overlay(*app_);
  EXPECT_TRUE(calls_.empty());
}

// The busy indicator over the application's own overlay (simulated panels): the dictation's
// sessions and the busy shows are one counter, so neither hides the other's overlay.
class BusyOverTheOverlay : public ShortcutTest {
 protected:
  void SetUp() override {
    ShortcutTest::SetUp();
    reset_overlay_state();
    panels_.set_screens({{0, 0, 1920, 1080, 1.0}, {3840, 0, 2560, 1600, 2.0}});
    bus_.add_sink(heard_);
    overlay_.create_recording_overlay();
    use_overlay(*app_, overlay_, panels_);
    panels_.clear_steps();
  }
  overlay::OverlayHost host() {
    overlay::OverlayHost h;
    h.panels = &panels_;
    h.events = &bus_;
    h.clock = &clock_;
    h.main_thread = &loop_;
    h.settings = [this] { return stored(); };
    return h;  // the process-wide session and ownership flag
  }

  platform::SimPanels panels_;
  events::EventBus bus_;
  std::shared_ptr<events::RecordingSink> heard_ = std::make_shared<events::RecordingSink>();
  runtime::SteppedClock clock_;
  runtime::LoopMainThread loop_;
  overlay::Overlay overlay_{host()};
};

TEST_F(BusyOverTheOverlay, DictationAndBusyShowsShareTheSession) {
  // A busy show goes to the overlay's panel at the busy size and takes the overlay's next session.
  show_busy_overlay(*app_);
  auto steps = panels_.steps();
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0], "set_size recording_overlay 288x72");
  EXPECT_EQ(steps[2], "show recording_overlay");
  EXPECT_EQ(overlay_.session(), 1u);

  // A dictation takes the overlay over: the busy hide leaves it alone.
  overlay_.show_overlay("recording");
  hide_busy_overlay(*app_);
  EXPECT_TRUE(heard_->named("hide-overlay").empty());
  EXPECT_TRUE(panels_.panel(overlay::kOverlayLabel)->visible);

  // While the dictation owns the overlay a busy show changes nothing.
  panels_.clear_steps();
  const auto owned = overlay_.session();
  show_busy_overlay(*app_);
  EXPECT_TRUE(panels_.steps().empty());
  EXPECT_EQ(overlay_.session(), owned);
}

// A reading over the application's overlay: shown at the busy size; its end sends "hide-overlay"
// to the page and hides the panel after the fade. A dictation that starts meanwhile keeps it.
TEST_F(BusyOverTheOverlay, AReadingsEndHidesThePanelAfterTheFade) {
  const auto run_steps = [this] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((overlay_.steps_in_flight() > 0 || loop_.run_pending() > 0) && std::chrono::steady_clock::now() < until) {
      clock_.advance(std::chrono::milliseconds(100));
      std::this_thread::yield();
    }
    loop_.run_pending();
  };
  show_read_aloud_overlay(*app_);
  EXPECT_EQ(panels_.steps().front(), "set_size recording_overlay 288x72");
  ASSERT_TRUE(panels_.panel(overlay::kOverlayLabel)->visible);
  hide_read_aloud_overlay(*app_);
  EXPECT_EQ(heard_->named("hide-overlay").size(), 1u);
  EXPECT_TRUE(panels_.panel(overlay::kOverlayLabel)->visible);  // the page fades first
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  run_steps();
  EXPECT_FALSE(panels_.panel(overlay::kOverlayLabel)->visible);

  show_read_aloud_overlay(*app_);
  overlay_.show_overlay("recording");
  hide_read_aloud_overlay(*app_);
  run_steps();
  EXPECT_EQ(heard_->named("hide-overlay").size(), 1u);
  EXPECT_TRUE(panels_.panel(overlay::kOverlayLabel)->visible);
}

TEST_F(BusyOverTheOverlay, RepositionUsesThePanelsFrameAndScale) {
  // The streaming size on the scale-2 screen: its logical size is found again from the frame.
  ASSERT_TRUE(panels_.set_size(overlay::kOverlayLabel, 400, 152));
  ASSERT_TRUE(panels_.set_position(overlay::kOverlayLabel, 2000, 100));
  panels_.set_pointer(platform::Point{2000, 100});
  panels_.clear_steps();
  reposition_overlay(*app_);
  // Centred on the second screen (logical 1920..3200), 15 points above its bottom (800).
  EXPECT_EQ(panels_.steps(), std::vector<std::string>{"set_position recording_overlay 2360,633"});
}

}  // namespace
}  // namespace vireth::shortcut
