// The busy overlay hooks and the overlay's reposition: the session counter decides whether a busy
// hide may hide, the style "none" and a dictation keep the busy show away, and the window
// operations go on when one of them fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shortcut/bindings/overlay_hooks.h"
#include "shortcut_fixture.h"

namespace vireth::shortcut {
namespace {

class OverlayHooksTest : public ShortcutTest {
 protected:
  void SetUp() override {
    ShortcutTest::SetUp();
    overlay_session = 0;
    overlay_dictation = false;
    BUSY_OVERLAY_GENERATION = 0;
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
  ++overlay_session;
  hide_busy_overlay(*app_);
  EXPECT_EQ(hidden_.size(), 2u);
  EXPECT_EQ(BUSY_OVERLAY_GENERATION, 0u);
}

TEST_F(OverlayHooksTest, BusyShowKeptAway) {
  struct Case {
    std::string_view name;
    settings::OverlayStyle style;
    bool dictating;
  };
  for (const auto& c : {Case{"style none", settings::OverlayStyle::None, false},
                        Case{"dictation owns it", settings::OverlayStyle::Live, true}}) {
    set_style(c.style);
    overlay_dictation = c.dictating;
    calls_.clear();
    show_busy_overlay(*app_);
    hide_busy_overlay(*app_);
    EXPECT_TRUE(calls_.empty()) << c.name;
    EXPECT_TRUE(hidden_.empty()) << c.name;
    EXPECT_EQ(overlay_session, 0u) << c.name;
  }
  // Without the window the session is still taken, and the hide follows it.
  set_style(settings::OverlayStyle::Minimal);
  overlay_dictation = false;
  window_exists_ = false;
  show_busy_overlay(*app_);
  EXPECT_TRUE(calls_.empty());
  hide_busy_overlay(*app_);
  EXPECT_EQ(hidden_, std::vector<std::uint64_t>{1});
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

}  // namespace
}  // namespace vireth::shortcut
