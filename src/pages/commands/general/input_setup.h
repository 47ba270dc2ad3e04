// Setting up keyboard simulation and the global shortcuts once Accessibility has been granted:
// the operations behind `initialize_enigo` and `initialize_shortcuts`, which start-up also runs.
// Both are safe to call again: a second call only takes its "already" branch.
#pragma once

#include <atomic>

#include "core/json_wire/wire.h"
#include "platform/platform.h"
#include "shortcuts/shortcut/bindings/shortcut_app.h"
#include "textops/sent_input.h"

namespace vireth::commands {

inline constexpr std::string_view kHandsOff = "hands off (headless self-test)";

// The shortcuts-initialised marker: set once the global shortcuts are set up in this process.
struct ShortcutsMarker {
  std::atomic<bool> registered{false};
};

// Puts the platform's keyboard into `slot` unless the slot has one already; fails while the
// headless self-test holds its hands-off flag, and while Accessibility permission (on Linux: a
// reachable display and accessibility bus) is missing, when nothing changes.
wire::Status initialize_enigo(platform::Platform& platform, textops::KeySimulatorSlot& slot);

// The first successful call sets the shortcuts up with the back end the settings name (with the
// fallback that saves the other back end) and sets `marker`; later calls only restart a key
// listener manager thread that has exited, when the process is trusted for Accessibility.
wire::Status initialize_shortcuts(shortcut::ShortcutApp& app, ShortcutsMarker& marker);

}  // namespace vireth::commands
