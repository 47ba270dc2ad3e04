// What the user sees in and around the menu bar, created once at every normal start in a fixed
// order: the tray icon with its menu and pulse, the login item, the hidden recording overlay
// panel, the hidden answer card panel; and the one-time load of the knowledge meaning lists.
// The surfaces' own behaviour belongs to the tray, overlay and answer card code; the shell fills
// the slots below with its services.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_wire/wire.h"

namespace vireth::start_surfaces {

inline constexpr std::string_view kTrayIdle = "resources/tray_idle.png";
inline constexpr std::string_view kTrayIdleDark = "resources/tray_idle_dark.png";
inline constexpr std::string_view kOverlayLabel = "recording_overlay";
inline constexpr std::string_view kOverlayTarget = "vireth_app_lib::overlay";

struct TrayIconSpec {
  std::filesystem::path image;  // resolved among the application's resources
  bool template_image = true;   // drawn in the menu bar's own colours
  std::string tooltip;
  bool menu_on_left_click = true;
};

// The recording overlay panel: a frameless, transparent, non-activating panel at status level
// on every space, beside full-screen windows too.
struct OverlayPanelSpec {
  std::string label = std::string(kOverlayLabel);
  std::string page = "src/overlay/index.html";
  std::string title = "Recording";
  double width = 288, height = 72;
  double x = 0, y = 0;
  int window_level = 25;
};

struct Point {
  double x = 0, y = 0;
};

enum class ActivationPolicy { Regular, Accessory, Prohibited };

// The shell's services; every slot must be set.
// No function of the program fills it: the desktop shell makes its tray, overlay and card panels
// in `shell::DesktopSurfaces::create` (src/shell/program/desktop_surfaces.cpp) and its login item in
// `apply_login_item` (src/shell/program/run.cpp) without these slots. Only this module's tests fill one.
struct StartServices {
  std::string version;  // the application's version: the tooltip reads "Vireth v" and it
  std::function<std::optional<bool>()> main_window_light;  // none: no window "main" or unreadable
  std::function<std::optional<std::filesystem::path>(std::string_view resource)> resolve_resource;
  std::function<wire::Status(const TrayIconSpec&)> build_tray_icon;  // loads the image too
  std::function<wire::Status(std::shared_ptr<std::atomic<bool>> pulse)> start_tray_pulse;
  std::function<void()> build_idle_tray_menu;
  std::function<void(std::function<void()> listener)> on_model_state_changed;
  // The login-item service: none when the shell has none.
  std::function<bool()> has_login_item;
  std::function<wire::Status(bool enabled)> set_login_item;
  std::function<bool()> autostart_enabled;
  std::function<std::optional<Point>(double width, double height)> position_overlay;
  std::function<ActivationPolicy()> activation_policy;
  std::function<void(ActivationPolicy)> set_activation_policy;
  std::function<wire::Status(const OverlayPanelSpec&)> create_overlay_panel;
  std::function<void(std::string_view label)> hide_panel;
  std::function<void(std::string_view label)> prevent_panel_activation;
  std::function<void()> create_answer_card_panel;
  std::function<wire::Status(std::function<void()> body)> start_thread;
  std::function<void()> load_meaning_lists;
};

// True when the window "main" exists and reports the light appearance.
bool main_window_is_light(const StartServices& services);

// Fails (start-up stops) when the tray image cannot be resolved or loaded, the tray icon cannot
// be built, a thread cannot be started or the login-item service is missing. The overlay panel
// failing is logged and start-up goes on without it.
wire::Status build_start_surfaces(const StartServices& services);

}  // namespace vireth::start_surfaces
