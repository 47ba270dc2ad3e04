// The overlay hooks (see overlay_hooks.h).
#include "shortcut/bindings/overlay_hooks.h"

#include "logging/log.h"

namespace vireth::shortcut {

void show_busy_overlay(ShortcutApp& app) {
  const auto s = app.store().get_settings();
  if (s && s->overlay_style == settings::OverlayStyle::None) return;
  if (overlay_dictation) return;
  BUSY_OVERLAY_GENERATION = ++overlay_session;
  auto window = app.overlay_window(kOverlayLabel);
  if (!window) return;
  // Each window operation is tried even when the one before failed.
  if (window->set_size) (void)window->set_size(kBusyOverlayWidth, kBusyOverlayHeight);
  if (const auto place = app.position_overlay(kBusyOverlayWidth, kBusyOverlayHeight); place && window->move) {
    (void)window->move(place->x, place->y);
  }
  if (window->show) (void)window->show();
}

void hide_busy_overlay(ShortcutApp& app) {
  const auto taken = BUSY_OVERLAY_GENERATION.exchange(0);
  if (taken != 0 && taken == overlay_session) app.hide_overlay(taken);
}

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

void switch_speech_engine_for_language(ShortcutApp& app) {
  if (auto r = app.start_model_load(); !r) {
    VIRETH_WARN(kShortcutTarget, "Speech engine for the new language not switched: {}", r.error());
  }
}

}  // namespace vireth::shortcut
