// The simulated panels and status item: they keep the state a desktop would show and record
// every step in order ("set_size recording_overlay 288x72", "show recording_overlay",
// "key_window answer_card on", "set_icon 22x22", "set_menu 10"), so tests read what the application did and when. Tests
// set the screens, the pointer and the theme, and inject failures.
//
// Thread rules: every method may be called from any thread.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/panels.h"
#include "platform/tray.h"

namespace vireth::platform {

class SimPanels final : public Panels {
 public:
  struct PanelState {
    PanelSpec spec;
    double width = 0, height = 0, x = 0, y = 0;
    bool visible = false;
    bool key = false;  // it holds the keyboard
  };

  std::expected<void, std::string> create_panel(const PanelSpec& spec) override;
  bool exists(std::string_view label) const override;
  void* toolkit_window(std::string_view) const override { return nullptr; }
  std::expected<void, std::string> set_size(std::string_view label, double width, double height) override;
  std::expected<void, std::string> set_position(std::string_view label, double x, double y) override;
  std::expected<void, std::string> show(std::string_view label) override;
  std::expected<void, std::string> hide(std::string_view label) override;
  std::expected<bool, std::string> is_visible(std::string_view label) const override;
  std::expected<void, std::string> set_key_window(std::string_view label, bool key) override;
  std::expected<PhysicalRect, std::string> outer_frame(std::string_view label) const override;
  // The panel's position times its screen's scale, unless set_window_facts said otherwise.
  std::expected<Point, std::string> inner_position(std::string_view label) const override;
  std::expected<double, std::string> scale_factor(std::string_view label) const override;
  std::expected<bool, std::string> is_key_window(std::string_view label) const override;
  std::expected<std::vector<Screen>, std::string> screens() const override;
  std::optional<Screen> main_screen() const override;
  std::optional<Point> pointer_physical() const override;
  std::optional<Point> pointer_logical() const override;
  std::optional<Theme> theme(std::string_view label) const override;
  void register_window(std::string_view, void*) override {}
  void on_theme_changed(std::function<void()> handler) override;

  // Test controls. The first screen is the main one unless set_main_screen says otherwise.
  void set_screens(std::vector<Screen> screens);
  void set_screens_fail(bool fail);
  void set_main_screen(std::optional<Screen> screen);
  // The pointer in logical points; its physical position is the logical one times the scale of
  // the screen it is on (1 when on none). None: unknown.
  void set_pointer(std::optional<Point> logical);
  // A change of a window's theme is reported to the theme handler, as the desktop's would be.
  void set_theme(std::string label, std::optional<Theme> theme);
  void set_create_fails(bool fail);
  // A panel's inner position (physical pixels) and scale factor as the desktop would report them;
  // none: the read fails.
  void set_window_facts(std::string label, std::optional<Point> inner_position, std::optional<double> scale);
  std::optional<PanelState> panel(std::string_view label) const;
  std::vector<std::string> steps() const;
  void clear_steps();

 private:
  mutable std::mutex mutex_;
  std::map<std::string, PanelState, std::less<>> panels_;
  std::vector<Screen> screens_;
  bool screens_fail_ = false, create_fails_ = false;
  std::optional<std::optional<Screen>> main_;
  std::optional<Point> pointer_;
  std::map<std::string, Theme, std::less<>> themes_;
  std::vector<std::string> steps_;
  std::function<void()> theme_handler_;  // set by on_theme_changed
  struct WindowFacts {
    std::optional<Point> inner_position;
    std::optional<double> scale;
  };
  std::map<std::string, WindowFacts, std::less<>> facts_;
  double scale_at(double x, double y) const;  // lock held
};

class SimTray final : public Tray {
 public:
  std::expected<void, std::string> create(TraySpec spec) override;
  bool exists() const override;
  std::expected<void, std::string> set_icon(const TrayImage& image, std::function<bool()> still_wanted = {}) override;
  std::expected<void, std::string> set_icon_as_template(bool is_template) override;
  std::expected<void, std::string> set_menu(const std::vector<TrayMenuEntry>& entries) override;
  std::expected<void, std::string> set_tooltip(std::string_view tooltip) override;
  std::expected<void, std::string> set_visible(bool visible) override;

  // Picks a menu entry as the user would (runs the menu callback on the calling thread).
  void pick(std::string_view id);
  void set_icon_fails(bool fail);
  TrayImage icon() const;
  std::vector<TrayMenuEntry> menu() const;
  std::string tooltip() const;
  bool is_template() const;
  bool visible() const;
  // How many times an icon was set.
  std::size_t icons_set() const;
  std::vector<std::string> steps() const;

 private:
  mutable std::mutex mutex_;
  bool created_ = false, template_ = false, visible_ = true, icon_fails_ = false;
  TraySpec spec_;
  TrayImage icon_;
  std::vector<TrayMenuEntry> menu_;
  std::size_t icons_set_ = 0;
  std::vector<std::string> steps_;
};

}  // namespace vireth::platform
