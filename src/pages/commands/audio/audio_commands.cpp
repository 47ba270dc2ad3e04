// The microphone, output-device, feedback-sound and recording commands.
#include "pages/commands/audio/audio_commands.h"

#include <filesystem>
#include <optional>
#include <string>

#include "core/bridge/arguments.h"
#include "core/logging/log.h"
#include "audio/audio_manager/audio_feedback.h"
#include "audio/audio_manager/capture_clock.h"
#include "audio/audio_manager/recording_manager.h"
#include "platform/platform.h"
#include "core/settings/store.h"

namespace vireth::commands {
namespace {

using wire::OrderedJson;
using Answer = wire::Result<OrderedJson>;

constexpr std::string_view kLogTarget = "vireth_app_lib::commands::audio";
// The device choice that means "no device chosen: the system default".
constexpr std::string_view kDefaultDevice = "default";

OrderedJson device_entry(std::string index, std::string name, bool is_default) {
  OrderedJson entry;
  entry["index"] = std::move(index);
  entry["name"] = std::move(name);
  entry["is_default"] = is_default;
  return entry;
}

// The "Default" entry, then one entry per device; only the first entry marks the system default.
OrderedJson device_list(const std::vector<std::pair<std::string, std::string>>& devices) {
  OrderedJson list = OrderedJson::array();
  list.push_back(device_entry(std::string(kDefaultDevice), "Default", true));
  for (const auto& [index, name] : devices) list.push_back(device_entry(index, name, false));
  return list;
}

Answer available_microphones(const Arguments& a) {
  VIRETH_SERVICE(recording, audio::AudioRecordingManager, "audioManager");
  auto listed = recording.list_input_devices();
  if (!listed) return std::unexpected("Failed to list audio devices: " + listed.error());
  std::vector<std::pair<std::string, std::string>> devices;
  for (const auto& e : *listed) devices.emplace_back(e.index, e.name);
  return device_list(devices);
}

// The system's devices that offer output, numbered from "0" in the system's order.
Answer available_output_devices(const Arguments& a) {
  VIRETH_SERVICE(platform, platform::Platform, "app");
  auto listed = platform.audio().devices();
  if (!listed) return std::unexpected("Failed to list output devices: " + listed.error());
  std::vector<std::pair<std::string, std::string>> devices;
  for (const auto& d : *listed) {
    if (d.output_channels == 0) continue;
    devices.emplace_back(std::to_string(devices.size()), d.name.value_or("Unknown"));
  }
  return device_list(devices);
}

// A chosen device from the settings, or "default" when none is chosen.
Answer chosen_device(const Arguments& a, std::optional<std::string> settings::AppSettings::*key) {
  VIRETH_SERVICE(store, settings::SettingsStore, "store");
  auto s = store.get_settings();
  if (!s) return std::unexpected(s.error());
  const auto& chosen = (*s).*key;
  return OrderedJson(chosen ? *chosen : std::string(kDefaultDevice));
}

Answer play_test_sound(const Arguments& a) {
  auto sound_type = a.value<std::string>("soundType");
  if (!sound_type) return std::unexpected(sound_type.error());
  VIRETH_SERVICE(platform, platform::Platform, "app");
  VIRETH_SERVICE(handle, app::AppHandle, "app");
  std::optional<audio::FeedbackSound> which;
  if (*sound_type == "start") which = audio::FeedbackSound::Start;
  if (*sound_type == "stop") which = audio::FeedbackSound::Stop;
  if (!which) {
    VIRETH_WARN(kLogTarget, "Unknown sound type: {}", *sound_type);
    return OrderedJson();
  }
  const auto s = handle.store().get_settings();
  const auto theme = s ? s->sound_theme : settings::AppSettings{}.sound_theme;
  // Played whether or not feedback sounds are on: that switch gates only real dictations.
  if (auto path = audio::feedback_sound_path(platform, theme, *which)) {
    audio::play_sound_in_background(handle, platform, std::move(*path));
  }
  return OrderedJson();
}

Answer check_custom_sounds(const Arguments& a) {
  VIRETH_SERVICE(platform, platform::Platform, "app");
  auto exists = [&](audio::FeedbackSound which) {
    const auto path = audio::feedback_sound_path(platform, settings::SoundTheme::Custom, which);
    std::error_code ec;
    return path && std::filesystem::exists(*path, ec);
  };
  OrderedJson answer;
  answer["start"] = exists(audio::FeedbackSound::Start);
  answer["stop"] = exists(audio::FeedbackSound::Stop);
  return answer;
}

Answer null_or_error(const std::expected<void, std::string>& done) {
  if (!done) return std::unexpected(done.error());
  return OrderedJson();
}

// Pauses or resumes the recording of `bindingId`; the paused-time clock follows a success.
Answer pause_binding(const Arguments& a, bool pause) {
  auto binding = a.value<std::string>("bindingId");
  if (!binding) return std::unexpected(binding.error());
  VIRETH_SERVICE(recording, audio::AudioRecordingManager, "audioManager");
  const auto done = pause ? recording.do_pause(*binding) : recording.do_resume(*binding);
  if (done) {
    if (pause) {
      audio::mark_recording_paused_at();
    } else {
      audio::mark_recording_resumed();
    }
  }
  return null_or_error(done);
}

constexpr CommandRow kRows[] = {
    {"get_microphone_mode", false,
     [](const Arguments& a) -> Answer {
       // The microphone opens for each recording whatever `always_on_microphone` holds.
       VIRETH_SERVICE(store, settings::SettingsStore, "store");
       if (auto s = store.get_settings(); !s) return std::unexpected(s.error());
       return OrderedJson(false);
     },
     ResultForm::value_or_error, "", "boolean"},
    {"get_windows_microphone_permission_status", false,
     [](const Arguments&) -> Answer {
       OrderedJson answer;
       answer["supported"] = false;
       for (const char* key : {"overall_access", "device_access", "app_access", "desktop_app_access"}) answer[key] = "unknown";
       return answer;
     },
     ResultForm::plain, "", "WindowsMicrophonePermissionStatus"},
    {"open_microphone_privacy_settings", false,
     [](const Arguments&) -> Answer {
       return std::unexpected(std::string("Opening microphone privacy settings is only supported on Windows"));
     },
     ResultForm::value_or_error, "", "null"},
    {"get_available_microphones", false, available_microphones, ResultForm::value_or_error, "", "list of AudioDevice"},
    {"get_selected_microphone", false, [](const Arguments& a) { return chosen_device(a, &settings::AppSettings::selected_microphone); },
     ResultForm::value_or_error, "", "string"},
    {"get_available_output_devices", false, available_output_devices, ResultForm::value_or_error, "",
     "list of AudioDevice"},
    {"get_selected_output_device", false,
     [](const Arguments& a) { return chosen_device(a, &settings::AppSettings::selected_output_device); },
     ResultForm::value_or_error, "", "string"},
    {"get_clamshell_microphone", false,
     [](const Arguments& a) { return chosen_device(a, &settings::AppSettings::clamshell_microphone); },
     ResultForm::value_or_error, "", "string"},
    {"play_test_sound", true, play_test_sound, ResultForm::nothing, "soundType: string", ""},
    {"check_custom_sounds", false, check_custom_sounds, ResultForm::plain, "", "CustomSounds"},
    {"is_recording", false,
     [](const Arguments& a) -> Answer {
       VIRETH_SERVICE(recording, audio::AudioRecordingManager, "audioManager");
       return OrderedJson(recording.is_recording());
     },
     ResultForm::plain, "", "boolean"},
    {"pause_recording", false, [](const Arguments& a) { return pause_binding(a, true); }, ResultForm::value_or_error,
     "bindingId: string", "null"},
    {"resume_recording", false, [](const Arguments& a) { return pause_binding(a, false); }, ResultForm::value_or_error,
     "bindingId: string", "null"},
    // The manager's own pause and resume of the active recording mark the clock and tell the overlay.
    {"pause_active_recording", false,
     [](const Arguments& a) -> Answer {
       VIRETH_SERVICE(recording, audio::AudioRecordingManager, "audioManager");
       return null_or_error(recording.pause());
     },
     ResultForm::value_or_error, "", "null"},
    {"resume_active_recording", false,
     [](const Arguments& a) -> Answer {
       VIRETH_SERVICE(recording, audio::AudioRecordingManager, "audioManager");
       return null_or_error(recording.resume());
     },
     ResultForm::value_or_error, "", "null"},
};

}  // namespace

std::span<const CommandRow> audio_command_rows() { return kRows; }

}  // namespace vireth::commands
