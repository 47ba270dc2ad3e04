// The menu-bar surfaces at start-up.
#include "startup/start_surfaces/start_surfaces.h"

#include "core/logging/log.h"

namespace vireth::start_surfaces {

bool main_window_is_light(const StartServices& services) { return services.main_window_light().value_or(false); }

wire::Status build_start_surfaces(const StartServices& s) {
  // The dark drawing shows on a light appearance.
  const auto file = main_window_is_light(s) ? kTrayIdleDark : kTrayIdle;
  const auto image = s.resolve_resource(file);
  if (!image) return std::unexpected("Tray icon resource not found: " + std::string(file));
  if (auto built = s.build_tray_icon({*image, true, "Vireth v" + s.version, true}); !built) return built;

  if (auto pulse = s.start_tray_pulse(std::make_shared<std::atomic<bool>>(false)); !pulse) return pulse;
  s.build_idle_tray_menu();
  s.on_model_state_changed([build = s.build_idle_tray_menu] { build(); });

  if (!s.has_login_item()) return std::unexpected(std::string("The login-item service is missing"));
  (void)s.set_login_item(s.autostart_enabled());  // errors of the login item are ignored

  if (const auto at = s.position_overlay(288, 72)) {
    OverlayPanelSpec panel;
    panel.x = at->x;
    panel.y = at->y;
    const auto policy = s.activation_policy();
    s.set_activation_policy(ActivationPolicy::Prohibited);
    const auto created = s.create_overlay_panel(panel);
    s.set_activation_policy(policy);
    if (!created) {
      VIRETH_ERROR(kOverlayTarget, "Failed to create recording overlay panel: {}", created.error());
    } else {
      s.hide_panel(kOverlayLabel);
      s.prevent_panel_activation(kOverlayLabel);
    }
  }

  s.create_answer_card_panel();
  return s.start_thread(s.load_meaning_lists);
}

}  // namespace vireth::start_surfaces
