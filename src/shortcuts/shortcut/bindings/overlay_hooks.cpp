// The overlay hooks (see overlay_hooks.h).
#include "shortcuts/shortcut/bindings/overlay_hooks.h"

#include "core/logging/log.h"

namespace vireth::shortcut {

namespace {

// Takes the overlay for `owner` and shows it at the busy size, unless the style is "none" or a
// dictation owns the overlay.
void take_and_show(ShortcutApp& app, std::atomic<std::uint64_t>& owner) {
  const auto s = app.store().get_settings();
  if (s && s->overlay_style == settings::OverlayStyle::None) return;
  auto& overlay = overlay::overlay_state();
  if (overlay.dictation_owns.load(std::memory_order_acquire)) return;
  owner = overlay.session.fetch_add(1, std::memory_order_acq_rel) + 1;
  auto window = app.overlay_window(kOverlayLabel);
  if (!window) return;
  // Each window operation is tried even when the one before failed.
  if (window->set_size) (void)window->set_size(kBusyOverlayWidth, kBusyOverlayHeight);
  if (const auto place = app.position_overlay(kBusyOverlayWidth, kBusyOverlayHeight); place && window->move) {
    (void)window->move(place->x, place->y);
  }
  if (window->show) (void)window->show();
}

// Clears `owner`'s token and hides the overlay when that token is still the overlay's session.
void release_and_hide(ShortcutApp& app, std::atomic<std::uint64_t>& owner) {
  const auto taken = owner.exchange(0);
  if (taken != 0 && taken == overlay::overlay_state().session.load(std::memory_order_acquire)) app.hide_overlay(taken);
}

}  // namespace

void show_busy_overlay(ShortcutApp& app) { take_and_show(app, BUSY_OVERLAY_GENERATION); }
void hide_busy_overlay(ShortcutApp& app) { release_and_hide(app, BUSY_OVERLAY_GENERATION); }
void show_read_aloud_overlay(ShortcutApp& app) { take_and_show(app, READ_ALOUD_OVERLAY_OWNER); }
void hide_read_aloud_overlay(ShortcutApp& app) { release_and_hide(app, READ_ALOUD_OVERLAY_OWNER); }

void reposition_overlay(ShortcutApp& app) {
  auto window = app.overlay_window(kOverlayLabel);
  if (!window) return;
  double width = kBusyOverlayWidth, height = kBusyOverlayHeight;
  const auto size = window->outer_size ? window->outer_size() : std::nullopt;
  const auto scale = window->scale_factor ? window->scale_factor() : std::nullopt;
  if (size && scale && *scale > 0) {
    width = size->x / *scale;
    height = size->y / *scale;
  }
  if (const auto place = app.position_overlay(width, height); place && window->move) (void)window->move(place->x, place->y);
}

void use_overlay(ShortcutApp& app, overlay::Overlay& overlay, platform::Panels& panels) {
  app.overlay_window = [&panels](std::string_view label) -> std::optional<OverlayWindow> {
    if (!panels.exists(label)) return std::nullopt;
    const std::string name(label);
    OverlayWindow w;
    w.set_size = [&panels, name](double width, double height) { return panels.set_size(name, width, height); };
    w.move = [&panels, name](double x, double y) { return panels.set_position(name, x, y); };
    w.show = [&panels, name] { return panels.show(name); };
    w.outer_size = [&panels, name]() -> std::optional<WindowPoint> {
      const auto frame = panels.outer_frame(name);
      if (!frame) return std::nullopt;
      return WindowPoint{static_cast<double>(frame->width), static_cast<double>(frame->height)};
    };
    // The scale of the screen the window's top left is on, else the main display's.
    w.scale_factor = [&panels, name]() -> std::optional<double> {
      const auto frame = panels.outer_frame(name);
      if (!frame) return std::nullopt;
      if (const auto screens = panels.screens()) {
        for (const auto& s : *screens) {
          if (s.x <= frame->x && frame->x < s.x + static_cast<std::int64_t>(s.width) && s.y <= frame->y &&
              frame->y < s.y + static_cast<std::int64_t>(s.height))
            return s.scale;
        }
      }
      if (const auto main = panels.main_screen()) return main->scale;
      return std::nullopt;
    };
    return w;
  };
  app.position_overlay = [&overlay](double width, double height) -> std::optional<WindowPoint> {
    const auto at = overlay.position_overlay(width, height);
    if (!at) return std::nullopt;
    return WindowPoint{at->first, at->second};
  };
  app.hide_overlay = [&overlay](std::uint64_t session) { overlay.hide_overlay(session); };
}

void switch_speech_engine_for_language(ShortcutApp& app) {
  if (auto r = app.start_model_load(); !r) {
    VIRETH_WARN(kShortcutTarget, "Speech engine for the new language not switched: {}", r.error());
  }
}

}  // namespace vireth::shortcut
