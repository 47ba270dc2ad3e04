// The microphone, output-device, feedback-sound and recording commands: the device lists with
// their "Default" entry first, the chosen devices, a test of the start and stop sounds, whether
// the custom sounds exist, pausing and resuming a recording, and the microphone permission
// answers of the other desktop platform. All run at once on the main thread except
// play_test_sound, which runs as a task.
//
// Services they declare: settings::SettingsStore ("store"), platform::Platform ("app") and
// audio::AudioRecordingManager ("audioManager").
#pragma once

#include <span>

#include "core/bridge/dispatcher.h"

namespace vireth::commands {

std::span<const CommandRow> audio_command_rows();

}  // namespace vireth::commands
