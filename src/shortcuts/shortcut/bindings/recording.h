// Recording a new key combination for a binding: while on, every key and modifier change the key
// listener sees goes to the page that asked as "vireth-keys-event", with the keys as a ready
// binding string. Recording stops on its own after kRecordingIdleTimeout without a change and
// when the page can no longer be reached (its window closed). The keys are never logged.
#pragma once

#include <chrono>
#include <string>

#include "shortcuts/shortcut/bindings/shortcut_app.h"
#include "shortcuts/shortcut/hotkey_manager.h"

namespace vireth::shortcut {

inline constexpr std::chrono::seconds kRecordingIdleTimeout{30};

// `window`: the label of the calling page; only it receives the events.
wire::Status start_vireth_keys_recording(ShortcutApp& app, const std::string& binding_id, const std::string& window);
wire::Status stop_vireth_keys_recording(ShortcutApp& app);
// Called by the shell when a window closes: stops a recording that window asked for.
void window_closed(ShortcutApp& app, const std::string& window);

// The payload of "vireth-keys-event" for one change.
wire::OrderedJson recording_payload(const RawKeyEvent& change);
std::string recorded_hotkey_string(const RawKeyEvent& change);

}  // namespace vireth::shortcut
