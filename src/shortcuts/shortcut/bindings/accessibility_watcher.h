// The accessibility watcher: follows the platform's permission to listen to the keyboard (on
// Linux, whether an X11 display is reachable), tells the pages when it is revoked or restored,
// brings the main window forward on a revoke, and restarts the key-listener back end.
#pragma once

#include <chrono>
#include <stop_token>

#include "shortcuts/shortcut/bindings/shortcut_app.h"

namespace vireth::shortcut {

inline constexpr std::chrono::milliseconds kWatcherPeriod{500};

// The thread body, until `stop` is requested; `trusted` is the state read when it was started.
void accessibility_watcher(ShortcutApp& app, bool trusted, std::stop_token stop);

}  // namespace vireth::shortcut
