// Feedback sounds: theme files, output device choice, decoding and blocking playback.
#include "audio/audio_manager/audio_feedback.h"

#include <sndfile.h>

#include <thread>
#include <vector>

#include "core/logging/log.h"
#include "core/settings/enums.h"
#include "core/settings/portable.h"

namespace vireth::audio {
namespace {

struct DecodedSound {
  std::vector<float> samples;  // interleaved
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
};

// The container and codec are recognised from the file's content.
std::expected<DecodedSound, std::string> decode(const std::filesystem::path& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return std::unexpected(std::string(sf_strerror(nullptr)));
  DecodedSound sound;
  sound.channels = static_cast<std::uint16_t>(info.channels);
  sound.rate = static_cast<std::uint32_t>(info.samplerate);
  sound.samples.resize(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
  const sf_count_t read = sf_readf_float(file, sound.samples.data(), info.frames);
  sf_close(file);
  sound.samples.resize(static_cast<std::size_t>(std::max<sf_count_t>(read, 0)) * sound.channels);
  return sound;
}

std::expected<std::uint32_t, std::string> output_device(platform::Audio& audio,
                                                        const std::optional<std::string>& selected) {
  auto fallback = [&]() -> std::expected<std::uint32_t, std::string> {
    auto d = audio.default_output_device();
    if (!d) return std::unexpected(d.error());
    return d->id;
  };
  if (!selected || *selected == "Default") {
    VIRETH_DEBUG(kFeedbackLogTarget, "Using default device");
    return fallback();
  }
  auto devices = audio.devices();
  if (!devices) return std::unexpected(devices.error());
  for (const auto& d : *devices) {
    if (d.output_channels == 0) continue;
    if (!d.name) return std::unexpected(std::string("The device's name cannot be read"));
    if (*d.name == *selected) return d.id;
  }
  VIRETH_WARN(kFeedbackLogTarget, "Device '{}' not found, using default device", *selected);
  return fallback();
}

}  // namespace

std::optional<std::filesystem::path> feedback_sound_path(const platform::Platform& platform,
                                                         settings::SoundTheme theme, FeedbackSound which) {
  const std::string_view suffix = which == FeedbackSound::Start ? "start" : "stop";
  if (theme == settings::SoundTheme::Custom) {
    auto data = settings::app_data_dir(platform.paths());
    if (!data) return std::nullopt;
    return *data / ("custom_" + std::string(suffix) + ".wav");
  }
  const auto resources = platform.paths().resources_dir();
  if (resources.empty()) return std::nullopt;
  return resources / (std::string(settings::wire_name(theme)) + "_" + std::string(suffix) + ".wav");
}

std::expected<void, std::string> play_sound_file(const app::AppHandle& app, platform::Platform& platform,
                                                 const std::filesystem::path& path) {
  auto stored = app.store().get_settings();
  const auto s = stored ? std::move(*stored) : settings::get_default_settings();
  auto& audio = platform.audio();
  auto device = output_device(audio, s.selected_output_device);
  if (!device) return std::unexpected(device.error());
  auto stream = audio.open_output_stream(*device);
  if (!stream) return std::unexpected(stream.error());
  auto sound = decode(path);
  if (!sound) return std::unexpected(sound.error());
  return (*stream)->play(sound->samples, sound->channels, sound->rate, s.audio_feedback_volume);
}

void play_sound_reporting_errors(const app::AppHandle& app, platform::Platform& platform,
                                 const std::filesystem::path& path) {
  if (auto played = play_sound_file(app, platform, path); !played)
    VIRETH_ERROR(kFeedbackLogTarget, "Failed to play sound '{}': {}", path.string(), played.error());
}

void play_sound_in_background(const app::AppHandle& app, platform::Platform& platform, std::filesystem::path path) {
  std::thread([&app, &platform, path = std::move(path)] { play_sound_reporting_errors(app, platform, path); }).detach();
}

}  // namespace vireth::audio
