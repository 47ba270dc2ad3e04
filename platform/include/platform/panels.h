// Floating panels (the recording overlay, the answer card): undecorated windows that do not take
// the keyboard focus unless asked to (`set_key_window`), above other windows on every workspace,
// each known by its label, plus
// what placing them needs: the screens, the main screen, the pointer and the desktop's theme.
// The Linux implementation is GTK3 (platform/linux/gtk_panels.cpp); the simulated one records
// every step (sim_panels.h).
//
// Thread rules: every member may be called from any thread; window steps are carried out on the
// toolkit's main thread in the order sent, and the caller waits for each.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::platform {

// A monitor as the shell reports it: position and size in physical pixels (origin at the top
// left of the main screen) and its scale factor.
struct Screen {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
  double scale = 1.0;
  bool operator==(const Screen&) const = default;
};

struct PhysicalRect {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
};

struct Point {
  double x = 0, y = 0;
};

enum class Theme { Light, Dark };

struct PanelSpec {
  std::string label;
  std::string title;
  double width = 0, height = 0;                  // logical inner size
  std::optional<std::pair<double, double>> position;  // logical top left
};

class Panels {
 public:
  virtual ~Panels() = default;

  // Creates the panel hidden. Fails when it cannot be made or the label is taken.
  virtual std::expected<void, std::string> create_panel(const PanelSpec& spec) = 0;
  virtual bool exists(std::string_view label) const = 0;
  // The toolkit's container that a panel's page view goes into (a GtkContainer* on Linux); null
  // when none.
  virtual void* toolkit_window(std::string_view label) const = 0;

  // Window steps (logical points); each fails when the panel does not exist.
  virtual std::expected<void, std::string> set_size(std::string_view label, double width, double height) = 0;
  virtual std::expected<void, std::string> set_position(std::string_view label, double x, double y) = 0;
  // Orders the panel in without activating the application or taking the focus.
  virtual std::expected<void, std::string> show(std::string_view label) = 0;
  virtual std::expected<void, std::string> hide(std::string_view label) = 0;
  virtual std::expected<bool, std::string> is_visible(std::string_view label) const = 0;
  // key: the shown panel accepts the keyboard focus and is given it, for typing into it (fails
  // when it is hidden: taking the keyboard never shows it). Not key: it no longer accepts the
  // focus, and when it still holds the keyboard, the window that had the keyboard before it took
  // it gets it back. A hidden panel gives the keyboard up.
  virtual std::expected<void, std::string> set_key_window(std::string_view label, bool key) = 0;
  // Hands the panel to the window manager to be moved with the pointer while the pointer's
  // button stays down (a press on the panel's grip began it); fails when the panel is hidden or
  // no button is down.
  virtual std::expected<void, std::string> begin_move_drag(std::string_view label) = 0;
  // The outer frame in physical pixels.
  virtual std::expected<PhysicalRect, std::string> outer_frame(std::string_view label) const = 0;
  // The top left of the content (inside the frame) in physical pixels, the scale factor of the
  // screen it is on, and whether the panel holds the keyboard; each fails when the panel does
  // not exist (or, for the position, has no window on the screen yet).
  virtual std::expected<Point, std::string> inner_position(std::string_view label) const = 0;
  virtual std::expected<double, std::string> scale_factor(std::string_view label) const = 0;
  virtual std::expected<bool, std::string> is_key_window(std::string_view label) const = 0;
  // The panel's number in the desktop's window list (the X window id), for a picture of it; fails
  // when it has no window on the screen yet or the desktop numbers no windows.
  virtual std::expected<std::int64_t, std::string> window_number(std::string_view) const {
    return std::unexpected(std::string("the desktop numbers no windows"));
  }

  // The screens in the order the shell lists them.
  virtual std::expected<std::vector<Screen>, std::string> screens() const = 0;
  // The main display; none when no screen is known.
  virtual std::optional<Screen> main_screen() const = 0;
  // The pointer in physical pixels, and in logical points (origin at the top left of the main
  // screen); none when it cannot be read.
  virtual std::optional<Point> pointer_physical() const = 0;
  virtual std::optional<Point> pointer_logical() const = 0;
  // Makes one of the shell's own windows (the main window) known by its label, for `theme`.
  virtual void register_window(std::string_view label, void* toolkit_window) = 0;
  // The theme of the window `label` (following the desktop's appearance); none when that window
  // does not exist or its theme cannot be read.
  virtual std::optional<Theme> theme(std::string_view label) const = 0;
  // Calls `handler` each time the desktop's theme changes (on Linux on the toolkit's main
  // thread); one handler, a later call replaces it, an empty one removes it.
  virtual void on_theme_changed(std::function<void()> handler) = 0;
};

}  // namespace vireth::platform
