// Tests of the order and the failure rules of the menu-bar surfaces at start-up.
#include "startup/start_surfaces/start_surfaces.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "core/logging/log.h"

namespace vireth::start_surfaces {
namespace {

// The shell's services as a script: every call is written down in order.
struct Shell {
  std::optional<bool> light;
  bool resource_found = true;
  wire::Status tray = {};
  wire::Status thread = {};
  bool login_item = true;
  bool autostart = false;
  std::optional<Point> overlay_at = Point{10, 20};
  wire::Status overlay = {};
  std::vector<std::string> calls;
  std::function<void()> model_state_listener;
  std::optional<TrayIconSpec> icon;
  std::optional<OverlayPanelSpec> panel;
  ActivationPolicy policy = ActivationPolicy::Accessory;

  StartServices services() {
    StartServices s;
    s.version = "0.9.1";
    s.main_window_light = [this] { return light; };
    s.resolve_resource = [this](std::string_view r) -> std::optional<std::filesystem::path> {
      calls.push_back("resolve " + std::string(r));
      if (!resource_found) return std::nullopt;
      return std::filesystem::path("/app") / r;
    };
    s.build_tray_icon = [this](const TrayIconSpec& spec) {
      calls.push_back("tray");
      icon = spec;
      return tray;
    };
    s.start_tray_pulse = [this](std::shared_ptr<std::atomic<bool>> pulse) {
      calls.push_back(*pulse ? "pulse on" : "pulse off");
      return thread;
    };
    s.build_idle_tray_menu = [this] { calls.push_back("menu"); };
    s.on_model_state_changed = [this](std::function<void()> l) {
      calls.push_back("listen");
      model_state_listener = std::move(l);
    };
    s.has_login_item = [this] { return login_item; };
    s.set_login_item = [this](bool on) -> wire::Status {
      calls.push_back(on ? "login on" : "login off");
      return std::unexpected(std::string("ignored"));
    };
    s.autostart_enabled = [this] { return autostart; };
    s.position_overlay = [this](double w, double h) {
      calls.push_back("position " + std::to_string(int(w)) + "x" + std::to_string(int(h)));
      return overlay_at;
    };
    s.activation_policy = [this] { return policy; };
    s.set_activation_policy = [this](ActivationPolicy p) {
      calls.push_back(p == ActivationPolicy::Prohibited ? "policy prohibited" : "policy back");
      policy = p;
    };
    s.create_overlay_panel = [this](const OverlayPanelSpec& spec) {
      calls.push_back("overlay");
      panel = spec;
      return overlay;
    };
    s.hide_panel = [this](std::string_view label) { calls.push_back("hide " + std::string(label)); };
    s.prevent_panel_activation = [this](std::string_view label) { calls.push_back("inactive " + std::string(label)); };
    s.create_answer_card_panel = [this] { calls.push_back("answer card"); };
    s.start_thread = [this](std::function<void()> body) {
      calls.push_back("thread");
      if (thread) body();
      return thread;
    };
    s.load_meaning_lists = [this] { calls.push_back("meaning lists"); };
    return s;
  }
};

TEST(StartSurfaces, InOrder) {
  Shell shell;
  shell.autostart = true;
  ASSERT_TRUE(build_start_surfaces(shell.services()).has_value());
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"resolve resources/tray_idle.png", "tray", "pulse off", "menu",
                                                   "listen", "login on", "position 288x72", "policy prohibited",
                                                   "overlay", "policy back", "hide recording_overlay",
                                                   "inactive recording_overlay", "answer card", "thread",
                                                   "meaning lists"}));
  EXPECT_EQ(shell.icon->tooltip, "Vireth v0.9.1");
  EXPECT_TRUE(shell.icon->template_image);
  EXPECT_TRUE(shell.icon->menu_on_left_click);
  EXPECT_EQ(shell.policy, ActivationPolicy::Accessory);
  EXPECT_EQ(shell.panel->x, 10);
  EXPECT_EQ(shell.panel->y, 20);
  EXPECT_EQ(shell.panel->label, "recording_overlay");
  EXPECT_EQ(shell.panel->page, "src/overlay/index.html");

  shell.calls.clear();
  shell.model_state_listener();  // a model loaded or unloaded later
  shell.model_state_listener();
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"menu", "menu"}));
}

TEST(StartSurfaces, TrayDrawingFollowsTheAppearance) {
  const struct {
    std::optional<bool> light;
    const char* resource;
  } cases[] = {{true, "resolve resources/tray_idle_dark.png"},
               {false, "resolve resources/tray_idle.png"},
               {std::nullopt, "resolve resources/tray_idle.png"}};
  for (const auto& c : cases) {
    Shell shell;
    shell.light = c.light;
    ASSERT_TRUE(build_start_surfaces(shell.services()).has_value());
    EXPECT_EQ(shell.calls.front(), c.resource);
  }
}

TEST(StartSurfaces, FatalFailuresStopStartUp) {
  {
    Shell shell;
    shell.resource_found = false;
    EXPECT_FALSE(build_start_surfaces(shell.services()).has_value());
    EXPECT_EQ(shell.calls.size(), 1u);
  }
  {
    Shell shell;
    shell.tray = std::unexpected(std::string("no image"));
    EXPECT_EQ(build_start_surfaces(shell.services()).error(), "no image");
    EXPECT_EQ(shell.calls.back(), "tray");
  }
  {
    Shell shell;
    shell.login_item = false;
    EXPECT_FALSE(build_start_surfaces(shell.services()).has_value());
    EXPECT_EQ(shell.calls.back(), "listen");
  }
  {
    Shell shell;
    shell.thread = std::unexpected(std::string("no threads"));
    EXPECT_EQ(build_start_surfaces(shell.services()).error(), "no threads");
    EXPECT_EQ(shell.calls.back(), "pulse off");
  }
}

TEST(StartSurfaces, OverlayProblemsAreNotFatal) {
  log::Capture capture;
  Shell shell;
  shell.overlay = std::unexpected(std::string("no panel class"));
  ASSERT_TRUE(build_start_surfaces(shell.services()).has_value());
  EXPECT_TRUE(capture.contains(log::Level::error, kOverlayTarget, "Failed to create recording overlay panel: no panel class"));
  EXPECT_EQ(std::count(shell.calls.begin(), shell.calls.end(), "hide recording_overlay"), 0);
  EXPECT_EQ(shell.calls.back(), "meaning lists");
  EXPECT_EQ(shell.policy, ActivationPolicy::Accessory);

  Shell no_display;
  no_display.overlay_at.reset();
  ASSERT_TRUE(build_start_surfaces(no_display.services()).has_value());
  EXPECT_EQ(std::count(no_display.calls.begin(), no_display.calls.end(), "overlay"), 0);
  EXPECT_EQ(std::count(no_display.calls.begin(), no_display.calls.end(), "login off"), 1);
  EXPECT_TRUE(capture.records(kOverlayTarget).size() == 1);
}

}  // namespace
}  // namespace vireth::start_surfaces
