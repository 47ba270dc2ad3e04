// The accessibility watcher (see accessibility_watcher.h).
#include "shortcuts/shortcut/bindings/accessibility_watcher.h"

#include <condition_variable>
#include <mutex>

#include "core/logging/log.h"
#include "shortcuts/shortcut/bindings/vireth_keys.h"

namespace vireth::shortcut {

void accessibility_watcher(ShortcutApp& app, bool trusted, std::stop_token stop) {
  VIRETH_INFO(kVirethKeysTarget, "vireth-keys: accessibility watcher started (#1281 fix)");
  std::mutex mutex;
  std::condition_variable_any wake;
  while (!stop.stop_requested()) {
    {
      std::unique_lock lock(mutex);
      wake.wait_for(lock, stop, kWatcherPeriod, [] { return false; });
    }
    if (stop.stop_requested()) return;
    const bool now = app.keys().input_trusted();
    if (now == trusted) continue;
    if (now) {
      VIRETH_INFO(kVirethKeysTarget, "vireth-keys: Accessibility re-granted — restarting listener (#1281)");
      (void)app.emit_all("accessibility-restored", "Accessibility permission was restored. Your shortcut is working again.");
    } else {
      VIRETH_ERROR(kVirethKeysTarget, "vireth-keys: Accessibility revoked while running — tearing down listener (#1281)");
      (void)app.emit_all("accessibility-revoked",
                         "Accessibility permission was revoked. Please re-grant it to keep using your shortcut.");
      app.show_main_window();
    }
    if (const auto state = app.vireth_keys()) {
      if (auto r = restart(app, *state); !r) {
        VIRETH_ERROR(kVirethKeysTarget, "vireth-keys: failed to restart after accessibility change: {}", r.error());
      }
    }
    trusted = now;
  }
}

}  // namespace vireth::shortcut
