// The test microphone: VIRETH_TEST_MICROPHONE names a WAV file that every input stream plays
// from its start, paced in real time in 30 ms blocks, then silence for as long as the stream
// runs. The file is read again for each stream, so a test can give each recording its own words. It is the only input device; output devices and muting stay with the real back end.
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include "platform/linux_audio.h"

namespace vireth::platform {
namespace {

constexpr std::uint32_t kTestDevice = 0xFFFF'0001u;
constexpr std::string_view kTestDeviceName = "Test Microphone";

struct WavFile {
  std::vector<float> samples;  // interleaved
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
};

AudioResult<WavFile> read_wav(const std::filesystem::path& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return std::unexpected("test microphone: cannot read " + path.string() + ": " + sf_strerror(nullptr));
  WavFile wav;
  wav.rate = static_cast<std::uint32_t>(info.samplerate);
  wav.channels = static_cast<std::uint16_t>(info.channels);
  if (info.frames > 0 && info.channels > 0) {
    wav.samples.resize(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
    const auto read = sf_readf_float(file, wav.samples.data(), info.frames);
    wav.samples.resize(static_cast<std::size_t>(std::max<sf_count_t>(read, 0)) * wav.channels);
  }
  sf_close(file);
  if (wav.rate == 0 || wav.channels == 0) return std::unexpected("test microphone: " + path.string() + " holds no audio");
  return wav;
}

class WavInputStream final : public InputStream {
 public:
  WavInputStream(std::shared_ptr<const WavFile> wav, InputDataCallback on_data)
      : wav_(std::move(wav)), on_data_(std::move(on_data)) {}
  ~WavInputStream() override = default;  // the jthread stops and joins first

  AudioStatus start() override {
    if (player_.joinable()) return {};
    player_ = std::jthread([this](std::stop_token stop) { play(stop); });
    return {};
  }

 private:
  void play(std::stop_token stop) {
    const std::size_t frames = std::max<std::size_t>(wav_->rate * 30 / 1000, 1);
    const std::size_t block = frames * wav_->channels;
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(static_cast<double>(frames) / wav_->rate));
    std::vector<float> buffer(block);
    auto due = std::chrono::steady_clock::now();
    for (std::size_t at = 0; !stop.stop_requested(); at += block) {
      due += period;
      {
        // A stop ends the wait at once: a real stream's close does not wait out a block either.
        std::unique_lock lock(pace_mutex_);
        pace_.wait_until(lock, stop, due, [] { return false; });
      }
      if (stop.stop_requested()) break;
      std::fill(buffer.begin(), buffer.end(), 0.0f);
      if (at < wav_->samples.size()) {
        const auto n = std::min(block, wav_->samples.size() - at);
        std::copy_n(wav_->samples.begin() + static_cast<std::ptrdiff_t>(at), n, buffer.begin());
      }
      on_data_(InputBlock{buffer.data(), buffer.size()});
    }
  }

  std::shared_ptr<const WavFile> wav_;
  InputDataCallback on_data_;
  std::mutex pace_mutex_;
  std::condition_variable_any pace_;  // only woken by the player's stop
  std::jthread player_;  // last: stopped before the members it uses go
};

class WavMicrophoneAudio final : public Audio {
 public:
  WavMicrophoneAudio(std::filesystem::path path, std::unique_ptr<Audio> outputs)
      : path_(std::move(path)), outputs_(std::move(outputs)) {
    auto wav = read_wav(path_);
    if (wav) wav_ = std::make_shared<const WavFile>(std::move(*wav));
    else error_ = wav.error();
  }

  AudioResult<std::vector<AudioDeviceInfo>> devices() override {
    std::vector<AudioDeviceInfo> all{test_device()};
    if (auto real = outputs_->devices()) {
      for (auto d : *real) {
        if (d.output_channels == 0) continue;
        d.input_channels = 0;
        all.push_back(std::move(d));
      }
    }
    return all;
  }
  AudioResult<AudioDeviceInfo> default_input_device() override { return test_device(); }
  AudioResult<AudioDeviceInfo> default_output_device() override { return outputs_->default_output_device(); }
  AudioResult<std::string> device_name(std::uint32_t device) override {
    if (device == kTestDevice) return std::string(kTestDeviceName);
    return outputs_->device_name(device);
  }

  AudioResult<StreamConfig> default_input_config(std::uint32_t device) override {
    if (auto bad = check(device); !bad) return std::unexpected(bad.error());
    return StreamConfig{wav_->rate, wav_->channels, SampleFormat::F32, std::nullopt};
  }
  AudioResult<std::vector<ConfigRange>> supported_input_configs(std::uint32_t device) override {
    if (auto bad = check(device); !bad) return std::unexpected(bad.error());
    return std::vector<ConfigRange>{{wav_->channels, wav_->rate, wav_->rate, SampleFormat::F32, std::nullopt}};
  }

  AudioResult<std::unique_ptr<InputStream>> build_input_stream(std::uint32_t device, const StreamConfig& config,
                                                               InputDataCallback on_data, StreamErrorCallback) override {
    if (auto bad = check(device); !bad) return std::unexpected(bad.error());
    auto wav = read_wav(path_);
    if (!wav) return std::unexpected(wav.error());
    if (config.sample_rate != wav->rate || config.channels != wav->channels || config.format != SampleFormat::F32) {
      return std::unexpected(std::string("test microphone: the stream must use the file's own rate and channels as F32"));
    }
    return std::unique_ptr<InputStream>(
        std::make_unique<WavInputStream>(std::make_shared<const WavFile>(std::move(*wav)), std::move(on_data)));
  }

  AudioResult<std::unique_ptr<OutputStream>> open_output_stream(std::uint32_t device) override {
    return outputs_->open_output_stream(device);
  }
  AudioResult<std::unique_ptr<PlaybackQueue>> open_playback_queue() override { return outputs_->open_playback_queue(); }
  AudioStatus set_output_muted(bool muted) override { return outputs_->set_output_muted(muted); }

 private:
  AudioDeviceInfo test_device() const {
    return AudioDeviceInfo{kTestDevice, std::string(kTestDeviceName), wav_ ? wav_->channels : std::uint16_t{1}, 0};
  }
  AudioStatus check(std::uint32_t device) const {
    if (device != kTestDevice) return std::unexpected(std::string("test microphone: no such input device"));
    if (!wav_) return std::unexpected(error_);
    return {};
  }

  std::filesystem::path path_;
  std::unique_ptr<Audio> outputs_;
  std::shared_ptr<const WavFile> wav_;  // as read at start: the device's facts
  std::string error_;
};

}  // namespace

std::unique_ptr<Audio> make_wav_microphone_audio(const std::filesystem::path& wav, std::unique_ptr<Audio> outputs) {
  return std::make_unique<WavMicrophoneAudio>(wav, std::move(outputs));
}

}  // namespace vireth::platform
