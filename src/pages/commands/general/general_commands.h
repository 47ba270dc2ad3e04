// The general commands: the main window, cancelling what runs, the application's folders, the
// settings record and its defaults, the log level, facts about the machine and the running state
// (portable mode, laptop, on-device language model, paused recording), setting up keyboard
// simulation and the global shortcuts, and stopping reading aloud. All run at once on the main thread.
//
// Services they declare: settings::SettingsStore, settings::SystemDefaults, platform::Platform,
// app::AppHandle, audio::AudioRecordingManager, MainWindow below, and for
// the keyboard and shortcut set-up textops::KeySimulatorSlot ("enigo"), shortcut::ShortcutApp
// ("shortcuts") and ShortcutsMarker ("marker", input_setup.h).
#pragma once

#include <functional>
#include <span>

#include "core/bridge/dispatcher.h"

namespace vireth::commands {

// The shell's main window as the commands reach it.
struct MainWindow {
  std::function<void()> show;  // brings the main window forward
};

std::span<const CommandRow> general_command_rows();

}  // namespace vireth::commands
