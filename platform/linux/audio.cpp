// The Linux audio back end on PortAudio, for systems without a desktop sound server: devices,
// capture and playback; the system output mute through the sound server's tool where one is
// installed, run as a fixed program with a fixed argument vector (no shell).
//
// PortAudio lists devices only when it is initialised, so a list is asked for afresh by
// terminating and initialising it again, which is done only while none of our streams is open
// (terminating would close them). Device identifiers are our own (DeviceIds), so that a device
// keeps its identifier across these initialisations. Every PortAudio call is made under one lock.
#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <portaudio.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <thread>

#include "device_ids.h"
#include "platform/linux_audio.h"

extern char** environ;

namespace vireth::platform {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRefreshInterval = std::chrono::seconds(1);
constexpr std::string_view kGone = "The requested device is no longer available";

std::string pa_error(PaError e) { return Pa_GetErrorText(e); }

// ALSA reports every device it probes and cannot open on the standard error; those lines say
// nothing to a user, and failures reach us through PortAudio's own results.
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

// PortAudio's state for the process, shared by the back end and its streams.
class PaSystem {
 public:
  ~PaSystem() {
    if (initialised_) Pa_Terminate();
  }
  std::mutex& mutex() { return mutex_; }

  // Initialises PortAudio when it is not. Call with the lock held.
  AudioStatus ensure_locked() {
    if (initialised_) return {};
    snd_lib_error_set_handler(&quiet_alsa);
    const PaError e = Pa_Initialize();
    if (e != paNoError) return std::unexpected(pa_error(e));
    initialised_ = true;
    refreshed_ = Clock::now();
    return {};
  }
  // Lists the devices afresh when no stream is open and the last list is not fresh.
  AudioStatus refresh_locked() {
    if (initialised_ && open_streams_ == 0 && Clock::now() - refreshed_ >= kRefreshInterval) {
      Pa_Terminate();
      initialised_ = false;
    }
    return ensure_locked();
  }
  // Our identifier of PortAudio's device `index`.
  std::uint32_t id_of_locked(PaDeviceIndex index) { return ids_.id_for(key_of(index)); }
  // PortAudio's current index of our device `id`.
  AudioResult<PaDeviceIndex> index_of_locked(std::uint32_t id) {
    if (auto ok = ensure_locked(); !ok) return std::unexpected(ok.error());
    const auto key = ids_.key_of(id);
    const PaDeviceIndex count = std::max(Pa_GetDeviceCount(), 0);
    for (PaDeviceIndex i = 0; key && i < count; ++i) {
      if (key_of(i) == *key) return i;
    }
    return std::unexpected(std::string(kGone));
  }
  void stream_opened_locked() { ++open_streams_; }
  void stream_closed_locked() { --open_streams_; }

 private:
  static std::string key_of(PaDeviceIndex index) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
    if (!info) return {};
    const PaHostApiInfo* host = Pa_GetHostApiInfo(info->hostApi);
    return std::string(host && host->name ? host->name : "") + ":" + (info->name ? info->name : "");
  }

  std::mutex mutex_;
  bool initialised_ = false;
  int open_streams_ = 0;
  Clock::time_point refreshed_;
  DeviceIds ids_;
};

std::optional<PaSampleFormat> pa_format(SampleFormat f) {
  switch (f) {
    case SampleFormat::I8: return paInt8;
    case SampleFormat::I16: return paInt16;
    case SampleFormat::I24: return paInt24;
    case SampleFormat::I32: return paInt32;
    case SampleFormat::U8: return paUInt8;
    case SampleFormat::F32: return paFloat32;
    default: return std::nullopt;
  }
}

AudioDeviceInfo to_info(std::uint32_t id, const PaDeviceInfo& info) {
  AudioDeviceInfo out;
  out.id = id;
  if (info.name) out.name = info.name;
  out.input_channels = static_cast<std::uint16_t>(std::clamp(info.maxInputChannels, 0, 0xffff));
  out.output_channels = static_cast<std::uint16_t>(std::clamp(info.maxOutputChannels, 0, 0xffff));
  return out;
}

std::uint16_t input_channels_for(const PaDeviceInfo& info) {
  return static_cast<std::uint16_t>(std::clamp(info.maxInputChannels, 0, 2));
}

class PaInputStream final : public InputStream {
 public:
  PaInputStream(std::shared_ptr<PaSystem> system, InputDataCallback on_data, StreamErrorCallback on_error,
                std::uint16_t channels)
      : system_(std::move(system)), on_data_(std::move(on_data)), on_error_(std::move(on_error)), channels_(channels) {}
  ~PaInputStream() override {
    if (!stream_) return;
    std::lock_guard lock(system_->mutex());
    closing_ = true;
    Pa_AbortStream(stream_);
    Pa_CloseStream(stream_);
    system_->stream_closed_locked();
  }

  // Call with the system's lock held.
  AudioStatus open_locked(PaDeviceIndex device, const StreamConfig& config, PaSampleFormat format, PaTime latency) {
    PaStreamParameters in{};
    in.device = device;
    in.channelCount = config.channels;
    in.sampleFormat = format;
    in.suggestedLatency = latency;
    const PaError e = Pa_OpenStream(&stream_, &in, nullptr, config.sample_rate, paFramesPerBufferUnspecified,
                                    paNoFlag, &PaInputStream::callback, this);
    if (e != paNoError) {
      stream_ = nullptr;
      return std::unexpected(pa_error(e));
    }
    system_->stream_opened_locked();
    Pa_SetStreamFinishedCallback(stream_, &PaInputStream::finished);
    return {};
  }

  AudioStatus start() override {
    std::lock_guard lock(system_->mutex());
    const PaError e = Pa_StartStream(stream_);
    if (e != paNoError) return std::unexpected(pa_error(e));
    return {};
  }

 private:
  static int callback(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                      PaStreamCallbackFlags, void* self_ptr) {
    auto* self = static_cast<PaInputStream*>(self_ptr);
    self->on_data_(InputBlock{input, input ? frames * self->channels_ : 0});
    return paContinue;
  }
  // The stream ended without being closed by us: the device went away or the host failed.
  static void finished(void* self_ptr) {
    auto* self = static_cast<PaInputStream*>(self_ptr);
    if (!self->closing_) self->on_error_("The input stream ended unexpectedly");
  }

  std::shared_ptr<PaSystem> system_;
  InputDataCallback on_data_;
  StreamErrorCallback on_error_;
  std::uint16_t channels_;
  PaStream* stream_ = nullptr;
  std::atomic<bool> closing_{false};
};

class PaOutputStream final : public OutputStream {
 public:
  PaOutputStream(std::shared_ptr<PaSystem> system, std::uint32_t device) : system_(std::move(system)), device_(device) {}
  AudioStatus play(std::span<const float> samples, std::uint16_t channels, std::uint32_t sample_rate,
                   float volume) override {
    if (channels == 0 || sample_rate == 0) return std::unexpected(std::string("Invalid sound format"));
    PaStream* stream = nullptr;
    PaError e = paNoError;
    {
      std::lock_guard lock(system_->mutex());
      auto index = system_->index_of_locked(device_);
      if (!index) return std::unexpected(index.error());
      PaStreamParameters out{};
      out.device = *index;
      out.channelCount = channels;
      out.sampleFormat = paFloat32;
      out.suggestedLatency = Pa_GetDeviceInfo(*index)->defaultHighOutputLatency;
      e = Pa_OpenStream(&stream, nullptr, &out, sample_rate, paFramesPerBufferUnspecified, paNoFlag, nullptr, nullptr);
      if (e != paNoError) return std::unexpected(pa_error(e));
      system_->stream_opened_locked();
      e = Pa_StartStream(stream);
    }
    // The open stream keeps PortAudio initialised, so the writes need no lock.
    std::vector<float> scaled(4096 * channels);
    const std::size_t frames = samples.size() / channels;
    for (std::size_t at = 0; e == paNoError && at < frames;) {
      const std::size_t n = std::min<std::size_t>(4096, frames - at);
      for (std::size_t i = 0; i < n * channels; ++i) scaled[i] = samples[at * channels + i] * volume;
      e = Pa_WriteStream(stream, scaled.data(), static_cast<unsigned long>(n));
      if (e == paOutputUnderflowed) e = paNoError;
      at += n;
    }
    if (e == paNoError) e = Pa_StopStream(stream);  // returns once the buffers have played
    std::lock_guard lock(system_->mutex());
    Pa_CloseStream(stream);
    system_->stream_closed_locked();
    if (e != paNoError) return std::unexpected(pa_error(e));
    return {};
  }

 private:
  std::shared_ptr<PaSystem> system_;
  std::uint32_t device_;
};

// Runs `argv` (argv[0] an absolute path) with the process environment, its output discarded, and
// waits for it at most `limit`. Returns the exit status, or an error.
AudioStatus run_tool(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // The child gets no other descriptor of ours: one that another thread has open for a moment
  // (a launch's report pipe, a socket) would otherwise stay open in it for its whole life.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::unexpected("Failed to run " + argv[0]);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return std::unexpected(argv[0] + " did not finish in time");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return std::unexpected(argv[0] + " failed with status " + std::to_string(status));
  return {};
}

class PortAudio final : public Audio {
 public:
  AudioResult<std::vector<AudioDeviceInfo>> devices() override {
    std::lock_guard lock(system_->mutex());
    if (auto ok = system_->refresh_locked(); !ok) return std::unexpected(ok.error());
    const PaDeviceIndex count = Pa_GetDeviceCount();
    if (count < 0) return std::unexpected(pa_error(count));
    std::vector<AudioDeviceInfo> out;
    for (PaDeviceIndex i = 0; i < count; ++i) {
      if (const PaDeviceInfo* info = Pa_GetDeviceInfo(i)) out.push_back(to_info(system_->id_of_locked(i), *info));
    }
    return out;
  }
  AudioResult<AudioDeviceInfo> default_input_device() override {
    return default_device(&Pa_GetDefaultInputDevice, "No default input device");
  }
  AudioResult<AudioDeviceInfo> default_output_device() override {
    return default_device(&Pa_GetDefaultOutputDevice, "No default output device");
  }

  AudioResult<std::string> device_name(std::uint32_t device) override {
    std::lock_guard lock(system_->mutex());
    auto info = device_info_locked(device);
    if (!info) return std::unexpected(info.error());
    if (!(*info)->name) return std::unexpected(std::string("The device's name cannot be read"));
    return std::string((*info)->name);
  }

  AudioResult<StreamConfig> default_input_config(std::uint32_t device) override {
    std::lock_guard lock(system_->mutex());
    auto info = device_info_locked(device);
    if (!info) return std::unexpected(info.error());
    if ((*info)->maxInputChannels <= 0) return std::unexpected(std::string("The device has no input channels"));
    StreamConfig c;
    c.sample_rate = static_cast<std::uint32_t>((*info)->defaultSampleRate);
    c.channels = input_channels_for(**info);
    c.format = SampleFormat::F32;
    return c;
  }

  // PortAudio answers yes or no for one exact configuration, so the ranges are the formats it
  // accepts at the device's default rate and the common speech rates, each a one-rate range.
  AudioResult<std::vector<ConfigRange>> supported_input_configs(std::uint32_t device) override {
    std::lock_guard lock(system_->mutex());
    auto index = system_->index_of_locked(device);
    if (!index) return std::unexpected(index.error());
    const PaDeviceInfo* info = Pa_GetDeviceInfo(*index);
    const std::uint16_t channels = input_channels_for(*info);
    std::vector<std::uint32_t> rates = {static_cast<std::uint32_t>(info->defaultSampleRate), 16000, 44100, 48000};
    std::vector<ConfigRange> out;
    for (std::size_t r = 0; r < rates.size(); ++r) {
      if (std::find(rates.begin(), rates.begin() + static_cast<std::ptrdiff_t>(r), rates[r]) !=
          rates.begin() + static_cast<std::ptrdiff_t>(r))
        continue;
      for (SampleFormat f : {SampleFormat::F32, SampleFormat::I16, SampleFormat::I32, SampleFormat::I8,
                             SampleFormat::U8}) {
        PaStreamParameters in{};
        in.device = *index;
        in.channelCount = channels;
        in.sampleFormat = *pa_format(f);
        in.suggestedLatency = info->defaultLowInputLatency;
        if (Pa_IsFormatSupported(&in, nullptr, rates[r]) == paFormatIsSupported)
          out.push_back({channels, rates[r], rates[r], f, std::nullopt});
      }
    }
    return out;
  }

  AudioResult<std::unique_ptr<InputStream>> build_input_stream(std::uint32_t device, const StreamConfig& config,
                                                               InputDataCallback on_data,
                                                               StreamErrorCallback on_error) override {
    auto format = pa_format(config.format);
    if (!format) return std::unexpected("The audio layer does not capture " + std::string(sample_format_name(config.format)));
    auto stream = std::make_unique<PaInputStream>(system_, std::move(on_data), std::move(on_error), config.channels);
    std::lock_guard lock(system_->mutex());
    auto index = system_->index_of_locked(device);
    if (!index) return std::unexpected(index.error());
    if (auto ok = stream->open_locked(*index, config, *format, Pa_GetDeviceInfo(*index)->defaultLowInputLatency); !ok)
      return std::unexpected(ok.error());
    return stream;
  }

  AudioResult<std::unique_ptr<OutputStream>> open_output_stream(std::uint32_t device) override {
    std::lock_guard lock(system_->mutex());
    auto info = device_info_locked(device);
    if (!info) return std::unexpected(info.error());
    if ((*info)->maxOutputChannels <= 0) return std::unexpected(std::string("The device has no output channels"));
    return std::make_unique<PaOutputStream>(system_, device);
  }

  // The desktop's sound server, through the first of its tools that is installed.
  AudioStatus set_output_muted(bool muted) override {
    const std::string flag = muted ? "1" : "0";
    const std::array<std::vector<std::string>, 2> tools = {
        std::vector<std::string>{"/usr/bin/pactl", "set-sink-mute", "@DEFAULT_SINK@", flag},
        std::vector<std::string>{"/usr/bin/wpctl", "set-mute", "@DEFAULT_AUDIO_SINK@", flag}};
    for (const auto& argv : tools) {
      if (::access(argv[0].c_str(), X_OK) == 0) return run_tool(argv, std::chrono::seconds(3));
    }
    return std::unexpected(std::string("No desktop sound server tool is installed"));
  }

 private:
  AudioResult<const PaDeviceInfo*> device_info_locked(std::uint32_t device) {
    auto index = system_->index_of_locked(device);
    if (!index) return std::unexpected(index.error());
    return Pa_GetDeviceInfo(*index);
  }

  AudioResult<AudioDeviceInfo> default_device(PaDeviceIndex (*which)(), std::string_view none) {
    std::lock_guard lock(system_->mutex());
    if (auto ok = system_->refresh_locked(); !ok) return std::unexpected(ok.error());
    const PaDeviceIndex index = which();
    const PaDeviceInfo* info = index == paNoDevice ? nullptr : Pa_GetDeviceInfo(index);
    if (!info) return std::unexpected(std::string(none));
    return to_info(system_->id_of_locked(index), *info);
  }

  std::shared_ptr<PaSystem> system_ = std::make_shared<PaSystem>();
};

}  // namespace

std::unique_ptr<Audio> make_portaudio_audio() { return std::make_unique<PortAudio>(); }

}  // namespace vireth::platform
