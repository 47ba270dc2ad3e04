// Keyboard simulation and global shortcut set-up.
#include "pages/commands/general/input_setup.h"

#include "core/logging/log.h"
#include "core/settings/enums.h"
#include "shortcuts/shortcut/bindings/shortcut.h"
#include "shortcuts/shortcut/bindings/vireth_keys.h"
#include "textops/hands_off.h"

namespace vireth::commands {
namespace {

constexpr std::string_view kInputTarget = "vireth_app_lib::commands";

// Whether the key listener's manager thread has left its loop.
bool manager_exited(shortcut::VirethKeysState& state) {
  std::lock_guard lock(state.command_mutex);
  return !state.command_sender || state.command_sender->closed();
}

}  // namespace

wire::Status initialize_enigo(platform::Platform& platform, textops::KeySimulatorSlot& slot) {
  if (textops::hands_off()) return std::unexpected(std::string(kHandsOff));
  std::lock_guard lock(slot.mutex);
  if (slot.keyboard) {
    VIRETH_DEBUG(kInputTarget, "The keyboard simulator already exists");
    return {};
  }
  if (!platform.permissions().accessibility_trusted()) {
    const std::string cause = "the keyboard simulator could not be created: Accessibility permission is not granted";
    VIRETH_WARN(kInputTarget, "Failed to initialize the input system: {} (Accessibility permission may not have been granted)",
                cause);
    return std::unexpected("Failed to initialize input system: " + cause);
  }
  slot.keyboard = &platform.keyboard();
  VIRETH_INFO(kInputTarget, "The keyboard simulator was created after Accessibility permission was granted");
  return {};
}

wire::Status initialize_shortcuts(shortcut::ShortcutApp& app, ShortcutsMarker& marker) {
  if (marker.registered.load()) {
    VIRETH_DEBUG(kInputTarget, "Shortcuts already initialized");
    const auto current = app.store().get_settings();
    if (!current || current->keyboard_implementation != settings::KeyboardImplementation::VirethKeys) return {};
    const auto state = app.vireth_keys();
    if (state && manager_exited(*state) && app.keys().input_trusted()) {
      VIRETH_INFO(kInputTarget, "vireth-keys: the manager thread had exited; restarting it");
      if (auto restarted = shortcut::restart(app, *state); !restarted)
        VIRETH_ERROR(kInputTarget, "vireth-keys: the restart failed: {}", restarted.error());
    }
    return {};
  }
  if (auto set_up = shortcut::init_shortcut_backend(app); !set_up) return set_up;
  marker.registered.store(true);
  VIRETH_INFO(kInputTarget, "Shortcuts initialized successfully");
  return {};
}

}  // namespace vireth::commands
