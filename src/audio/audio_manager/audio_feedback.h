// The start and stop sounds: the file of a theme (three built-in pairs in the resource folder, the
// user's own pair in the data folder) and playing a file to its end on the chosen output device
// at the feedback volume.
//
// Thread rules: playing blocks its thread for the length of the sound; callers never play on
// the event-loop thread. Each play opens and closes its own output stream.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app/app_handle.h"
#include "platform/platform.h"

namespace vireth::audio {

inline constexpr std::string_view kFeedbackLogTarget = "vireth_app_lib::audio_feedback";

enum class FeedbackSound { Start, Stop };

// resources/<theme>_start.wav and _stop.wav for the built-in themes; custom_start.wav and
// custom_stop.wav in the data folder; nothing when that folder cannot be resolved.
std::optional<std::filesystem::path> feedback_sound_path(const platform::Platform& platform,
                                                         settings::SoundTheme theme, FeedbackSound which);

std::expected<void, std::string> play_sound_file(const app::AppHandle& app, platform::Platform& platform,
                                                 const std::filesystem::path& path);
// Logs "Failed to play sound '{}': {}" on failure.
void play_sound_reporting_errors(const app::AppHandle& app, platform::Platform& platform,
                                 const std::filesystem::path& path);
// The same on a new detached thread; `app` and `platform` must outlive the sound.
void play_sound_in_background(const app::AppHandle& app, platform::Platform& platform, std::filesystem::path path);

}  // namespace vireth::audio
