// The simulated audio system: scripted devices, microphones fed from queued samples by one
// delivery thread per started stream, hushed and stalled microphones, recorded output and mute.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <thread>

#include "platform/sim_audio.h"

namespace vireth::platform {

struct SimDeviceState {
  SimAudioDevice device;
  std::deque<float> queued;
  bool hushed = false;  // blocks keep coming, each without samples
  bool silent = false;  // no block comes at all
  bool unplugged = false;
  bool delivering = false;  // a data callback with queued samples is running
  std::uint64_t blocks = 0;
  std::uint64_t config_queries = 0;
};

struct SimAudio::State {
  mutable std::mutex mutex;
  std::condition_variable_any changed;
  std::map<std::uint32_t, SimDeviceState> devices;
  std::vector<std::uint32_t> order;
  std::optional<std::uint32_t> default_input;
  std::optional<std::uint32_t> default_output;
  std::optional<std::string> list_error;
  std::optional<std::string> mute_error;
  double speed = 1.0;
  std::uint64_t list_calls = 0;
  std::uint32_t running = 0;
  std::vector<bool> mutes;
  std::vector<SimPlayedSound> played;
  SimAudio::PlaybackFault playback_fault = SimAudio::PlaybackFault::none;
  std::vector<float> playback_played;
  std::uint64_t playback_opened = 0;

  SimDeviceState* find(std::uint32_t id) {
    auto it = devices.find(id);
    return it == devices.end() || it->second.unplugged ? nullptr : &it->second;
  }
  AudioDeviceInfo info(const SimDeviceState& d) const {
    return {d.device.id, d.device.name, d.device.input_channels, d.device.output_channels};
  }
  // Sleeps `seconds` of simulated time, at the current speed, or until `stop`.
  void sleep(std::stop_token stop, std::unique_lock<std::mutex>& lock, double seconds, bool paced) {
    const double scale = paced ? speed : 1.0;
    if (scale <= 0) return;
    const auto wait = std::chrono::duration<double>(seconds / scale);
    changed.wait_for(lock, stop, wait, [] { return false; });
  }
};

namespace {

constexpr std::string_view kNoDevice = "The requested device is no longer available";

// Writes `value` (in [-1, 1]) as one sample of `format` at `out`.
void store_sample(SampleFormat format, float value, std::uint8_t* out) {
  const double x = std::clamp(static_cast<double>(value), -1.0, 1.0);
  switch (format) {
    case SampleFormat::I8: { auto v = static_cast<std::int8_t>(std::lround(x * 127)); std::memcpy(out, &v, 1); break; }
    case SampleFormat::U8: { auto v = static_cast<std::uint8_t>(std::lround(x * 127) + 128); std::memcpy(out, &v, 1); break; }
    case SampleFormat::I16: { auto v = static_cast<std::int16_t>(std::lround(x * 32767)); std::memcpy(out, &v, 2); break; }
    case SampleFormat::I32: { auto v = static_cast<std::int32_t>(std::llround(x * 2147483647.0)); std::memcpy(out, &v, 4); break; }
    case SampleFormat::F32: { auto v = static_cast<float>(x); std::memcpy(out, &v, 4); break; }
    default: std::memset(out, 0, sample_format_bytes(format)); break;
  }
}

class SimInputStream final : public InputStream {
 public:
  SimInputStream(std::shared_ptr<SimAudio::State> state, std::uint32_t device, StreamConfig config,
                 std::size_t block_frames, std::optional<std::string> start_error, InputDataCallback on_data,
                 StreamErrorCallback on_error)
      : state_(std::move(state)), device_(device), config_(config), block_frames_(block_frames),
        start_error_(std::move(start_error)), on_data_(std::move(on_data)), on_error_(std::move(on_error)) {}

  ~SimInputStream() override {
    if (thread_.joinable()) {
      thread_.request_stop();
      thread_.join();
      std::lock_guard lock(state_->mutex);
      --state_->running;
    }
  }

  AudioStatus start() override {
    if (start_error_) return std::unexpected(*start_error_);
    if (thread_.joinable()) return {};
    {
      std::lock_guard lock(state_->mutex);
      ++state_->running;
    }
    thread_ = std::jthread([this](std::stop_token stop) { deliver(stop); });
    return {};
  }

 private:
  void deliver(std::stop_token stop) {
    const std::size_t channels = config_.channels;
    const std::size_t bytes = sample_format_bytes(config_.format);
    const double period = config_.sample_rate ? static_cast<double>(block_frames_) / config_.sample_rate : 0.01;
    std::vector<std::uint8_t> block(block_frames_ * channels * bytes);
    std::unique_lock lock(state_->mutex);
    bool waited_idle = false;
    while (!stop.stop_requested()) {
      auto it = state_->devices.find(device_);
      if (it == state_->devices.end() || it->second.unplugged) {
        lock.unlock();
        on_error_(kNoDevice);
        return;
      }
      SimDeviceState& d = it->second;
      if (d.silent) {
        state_->sleep(stop, lock, period, false);
        waited_idle = false;
        continue;
      }
      if (d.hushed) {
        // An empty block every period, in real time; the queue waits.
        state_->sleep(stop, lock, period, false);
        if (stop.stop_requested() || !d.hushed || d.silent || d.unplugged) continue;
        lock.unlock();
        on_data_(InputBlock{block.data(), 0});
        lock.lock();
        ++d.blocks;
        state_->changed.notify_all();
        waited_idle = false;
        continue;
      }
      const bool from_queue = !d.queued.empty();
      if (!from_queue && !waited_idle) {
        // Nothing queued: a block of zeros comes one block period later, in real time.
        waited_idle = true;
        state_->sleep(stop, lock, period, false);
        continue;
      }
      waited_idle = false;
      for (std::size_t f = 0; f < block_frames_; ++f) {
        float v = 0.0f;
        if (!d.queued.empty()) {
          v = d.queued.front();
          d.queued.pop_front();
        } else if (d.device.hum > 0.0f && config_.sample_rate > 0) {
          constexpr double kTwoPi = 6.283185307179586;
          v = d.device.hum * static_cast<float>(std::sin(kTwoPi * 440.0 * static_cast<double>(hum_frame_) / config_.sample_rate));
          hum_frame_ = (hum_frame_ + 1) % config_.sample_rate;
        }
        for (std::size_t c = 0; c < channels; ++c) store_sample(config_.format, v, &block[(f * channels + c) * bytes]);
      }
      d.delivering = true;
      lock.unlock();
      on_data_(InputBlock{block.data(), block_frames_ * channels});
      lock.lock();
      // `d` stays valid: devices are never erased from the map.
      d.delivering = false;
      ++d.blocks;
      state_->changed.notify_all();
      if (from_queue) {
        state_->sleep(stop, lock, period, true);
        // Paced, that block's period has passed: when the queue has run dry, the first block of
        // zeros follows now, one period after the last queued one, as a device delivers them.
        // Without pacing (speed 0) the zeros keep their real-time period.
        waited_idle = state_->speed > 0;
      }
    }
  }

  std::shared_ptr<SimAudio::State> state_;
  std::uint32_t device_;
  StreamConfig config_;
  std::size_t block_frames_;
  std::uint32_t hum_frame_ = 0;  // the tone's place within one second
  std::optional<std::string> start_error_;
  InputDataCallback on_data_;
  StreamErrorCallback on_error_;
  std::jthread thread_;
};

class SimOutputStream final : public OutputStream {
 public:
  SimOutputStream(std::shared_ptr<SimAudio::State> state, std::uint32_t device)
      : state_(std::move(state)), device_(device) {}
  AudioStatus play(std::span<const float> samples, std::uint16_t channels, std::uint32_t sample_rate,
                   float volume) override {
    if (channels == 0 || sample_rate == 0) return std::unexpected(std::string("Invalid sound format"));
    std::unique_lock lock(state_->mutex);
    state_->played.push_back({device_, samples.size(), channels, sample_rate, volume});
    state_->sleep(std::stop_token{}, lock, static_cast<double>(samples.size() / channels) / sample_rate, true);
    return {};
  }

 private:
  std::shared_ptr<SimAudio::State> state_;
  std::uint32_t device_;
};

// Plays its sounds in 10 ms steps at the state's speed on a thread of its own.
class SimPlaybackQueue final : public PlaybackQueue {
 public:
  explicit SimPlaybackQueue(std::shared_ptr<SimAudio::State> state)
      : state_(std::move(state)), thread_([this](std::stop_token stop) { run(stop); }) {}
  ~SimPlaybackQueue() override {
    stop();
    thread_.request_stop();
    state_->changed.notify_all();
  }

  void append(std::vector<float> samples) override {
    std::lock_guard lock(state_->mutex);
    if (stopped_) return;
    sounds_.push_back(std::move(samples));
    state_->changed.notify_all();
  }
  void set_paused(bool paused) override {
    std::lock_guard lock(state_->mutex);
    paused_ = paused;
    state_->changed.notify_all();
  }
  void stop() override {
    std::lock_guard lock(state_->mutex);
    stopped_ = true;
    sounds_.clear();
    state_->changed.notify_all();
  }
  std::size_t queued() const override {
    std::lock_guard lock(state_->mutex);
    return sounds_.size();
  }

 private:
  static constexpr std::size_t kStep = kPlaybackRate / 100;

  void run(std::stop_token stop) {
    std::unique_lock lock(state_->mutex);
    while (!stop.stop_requested()) {
      state_->changed.wait(lock, stop, [&] { return !paused_ && !sounds_.empty(); });
      if (stop.stop_requested()) return;
      auto& sound = sounds_.front();
      const std::size_t n = std::min(kStep, sound.size() - position_);
      state_->playback_played.insert(state_->playback_played.end(), sound.begin() + static_cast<std::ptrdiff_t>(position_),
                                     sound.begin() + static_cast<std::ptrdiff_t>(position_ + n));
      position_ += n;
      if (position_ >= sound.size()) {
        sounds_.pop_front();
        position_ = 0;
      }
      state_->sleep(stop, lock, static_cast<double>(n) / kPlaybackRate, true);
    }
  }

  std::shared_ptr<SimAudio::State> state_;
  std::deque<std::vector<float>> sounds_;  // guarded by state_->mutex
  std::size_t position_ = 0;               // in the front sound
  bool paused_ = false;
  bool stopped_ = false;
  std::jthread thread_;
};

class ForwardingAudio final : public Audio {
 public:
  explicit ForwardingAudio(std::shared_ptr<SimAudio> a) : a_(std::move(a)) {}
  AudioResult<std::vector<AudioDeviceInfo>> devices() override { return a_->devices(); }
  AudioResult<AudioDeviceInfo> default_input_device() override { return a_->default_input_device(); }
  AudioResult<AudioDeviceInfo> default_output_device() override { return a_->default_output_device(); }
  AudioResult<std::string> device_name(std::uint32_t d) override { return a_->device_name(d); }
  AudioResult<StreamConfig> default_input_config(std::uint32_t d) override { return a_->default_input_config(d); }
  AudioResult<std::vector<ConfigRange>> supported_input_configs(std::uint32_t d) override {
    return a_->supported_input_configs(d);
  }
  AudioResult<std::unique_ptr<InputStream>> build_input_stream(std::uint32_t d, const StreamConfig& c,
                                                               InputDataCallback on_data,
                                                               StreamErrorCallback on_error) override {
    return a_->build_input_stream(d, c, std::move(on_data), std::move(on_error));
  }
  AudioResult<std::unique_ptr<OutputStream>> open_output_stream(std::uint32_t d) override {
    return a_->open_output_stream(d);
  }
  AudioResult<std::unique_ptr<PlaybackQueue>> open_playback_queue() override { return a_->open_playback_queue(); }
  AudioStatus set_output_muted(bool muted) override { return a_->set_output_muted(muted); }

 private:
  std::shared_ptr<SimAudio> a_;
};

}  // namespace

SimAudio::SimAudio() : state_(std::make_shared<State>()) {}
SimAudio::~SimAudio() = default;

void SimAudio::add_device(SimAudioDevice device) {
  std::lock_guard lock(state_->mutex);
  const auto id = device.id;
  if (std::find(state_->order.begin(), state_->order.end(), id) == state_->order.end()) state_->order.push_back(id);
  state_->devices[id] = SimDeviceState{std::move(device)};
}

void SimAudio::set_default_input(std::optional<std::uint32_t> id) {
  std::lock_guard lock(state_->mutex);
  state_->default_input = id;
}

void SimAudio::set_default_output(std::optional<std::uint32_t> id) {
  std::lock_guard lock(state_->mutex);
  state_->default_output = id;
}

void SimAudio::update_device(std::uint32_t id, const std::function<void(SimAudioDevice&)>& change) {
  std::lock_guard lock(state_->mutex);
  if (auto* d = state_->find(id)) change(d->device);
}

void SimAudio::unplug(std::uint32_t id) {
  std::lock_guard lock(state_->mutex);
  if (auto* d = state_->find(id)) d->unplugged = true;
  std::erase(state_->order, id);
  state_->changed.notify_all();
}

void SimAudio::set_hushed(std::uint32_t id, bool hushed) {
  std::lock_guard lock(state_->mutex);
  if (auto* d = state_->find(id)) d->hushed = hushed;
  state_->changed.notify_all();
}

void SimAudio::set_silent(std::uint32_t id, bool silent) {
  std::lock_guard lock(state_->mutex);
  if (auto* d = state_->find(id)) d->silent = silent;
  state_->changed.notify_all();
}

void SimAudio::set_list_error(std::optional<std::string> error) {
  std::lock_guard lock(state_->mutex);
  state_->list_error = std::move(error);
}

void SimAudio::set_mute_error(std::optional<std::string> error) {
  std::lock_guard lock(state_->mutex);
  state_->mute_error = std::move(error);
}

void SimAudio::set_speed(double speed) {
  std::lock_guard lock(state_->mutex);
  state_->speed = speed;
  state_->changed.notify_all();
}

void SimAudio::play_into(std::uint32_t id, std::vector<float> mono) {
  std::lock_guard lock(state_->mutex);
  if (auto* d = state_->find(id)) d->queued.insert(d->queued.end(), mono.begin(), mono.end());
  state_->changed.notify_all();
}

bool SimAudio::wait_until_played(std::uint32_t id, std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, timeout, [&] {
    auto* d = state_->find(id);
    return !d || (d->queued.empty() && !d->delivering);
  });
}

bool SimAudio::wait_for_blocks(std::uint32_t id, std::uint64_t blocks, std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, timeout, [&] {
    auto it = state_->devices.find(id);
    return it != state_->devices.end() && it->second.blocks >= blocks;
  });
}

std::uint64_t SimAudio::config_queries(std::uint32_t id) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->devices.find(id);
  return it == state_->devices.end() ? 0 : it->second.config_queries;
}

std::uint64_t SimAudio::list_calls() const {
  std::lock_guard lock(state_->mutex);
  return state_->list_calls;
}

std::uint32_t SimAudio::running_streams() const {
  std::lock_guard lock(state_->mutex);
  return state_->running;
}

std::vector<bool> SimAudio::mute_calls() const {
  std::lock_guard lock(state_->mutex);
  return state_->mutes;
}

std::vector<SimPlayedSound> SimAudio::played() const {
  std::lock_guard lock(state_->mutex);
  return state_->played;
}

AudioResult<std::vector<AudioDeviceInfo>> SimAudio::devices() {
  std::lock_guard lock(state_->mutex);
  ++state_->list_calls;
  if (state_->list_error) return std::unexpected(*state_->list_error);
  std::vector<AudioDeviceInfo> out;
  for (auto id : state_->order) out.push_back(state_->info(state_->devices.at(id)));
  return out;
}

AudioResult<AudioDeviceInfo> SimAudio::default_input_device() {
  std::lock_guard lock(state_->mutex);
  auto* d = state_->default_input ? state_->find(*state_->default_input) : nullptr;
  if (!d) return std::unexpected(std::string("No default input device"));
  return state_->info(*d);
}

AudioResult<AudioDeviceInfo> SimAudio::default_output_device() {
  std::lock_guard lock(state_->mutex);
  auto* d = state_->default_output ? state_->find(*state_->default_output) : nullptr;
  if (!d) return std::unexpected(std::string("No default output device"));
  return state_->info(*d);
}

AudioResult<std::string> SimAudio::device_name(std::uint32_t device) {
  std::lock_guard lock(state_->mutex);
  auto* d = state_->find(device);
  if (!d) return std::unexpected(std::string(kNoDevice));
  if (!d->device.name) return std::unexpected(std::string("The device's name cannot be read"));
  return *d->device.name;
}

AudioResult<StreamConfig> SimAudio::default_input_config(std::uint32_t device) {
  std::lock_guard lock(state_->mutex);
  auto* d = state_->find(device);
  if (!d) return std::unexpected(std::string(kNoDevice));
  ++d->config_queries;
  if (!d->device.default_config) return std::unexpected(d->device.config_error);
  return *d->device.default_config;
}

AudioResult<std::vector<ConfigRange>> SimAudio::supported_input_configs(std::uint32_t device) {
  std::lock_guard lock(state_->mutex);
  auto* d = state_->find(device);
  if (!d) return std::unexpected(std::string(kNoDevice));
  ++d->config_queries;
  if (!d->device.ranges) return std::unexpected(std::string("Enumeration not supported"));
  return *d->device.ranges;
}

AudioResult<std::unique_ptr<InputStream>> SimAudio::build_input_stream(std::uint32_t device,
                                                                       const StreamConfig& config,
                                                                       InputDataCallback on_data,
                                                                       StreamErrorCallback on_error) {
  std::lock_guard lock(state_->mutex);
  auto* d = state_->find(device);
  if (!d) return std::unexpected(std::string(kNoDevice));
  if (d->device.build_error) return std::unexpected(*d->device.build_error);
  return std::make_unique<SimInputStream>(state_, device, config, std::max<std::size_t>(d->device.block_frames, 1),
                                          d->device.start_error, std::move(on_data), std::move(on_error));
}

AudioResult<std::unique_ptr<OutputStream>> SimAudio::open_output_stream(std::uint32_t device) {
  std::lock_guard lock(state_->mutex);
  auto* d = state_->find(device);
  if (!d || d->device.output_channels == 0) return std::unexpected(std::string(kNoDevice));
  return std::make_unique<SimOutputStream>(state_, device);
}

void SimAudio::set_playback_fault(PlaybackFault fault) {
  std::lock_guard lock(state_->mutex);
  state_->playback_fault = fault;
}

std::vector<float> SimAudio::playback_played() const {
  std::lock_guard lock(state_->mutex);
  return state_->playback_played;
}

std::uint64_t SimAudio::playback_opened() const {
  std::lock_guard lock(state_->mutex);
  return state_->playback_opened;
}

AudioResult<std::unique_ptr<PlaybackQueue>> SimAudio::open_playback_queue() {
  std::lock_guard lock(state_->mutex);
  const auto* d = state_->default_output ? state_->find(*state_->default_output) : nullptr;
  if (!d || d->device.output_channels == 0 || state_->playback_fault == PlaybackFault::no_device)
    return std::unexpected(std::string("No default output device"));
  if (state_->playback_fault == PlaybackFault::refused) return std::unexpected(std::string("The output stream was refused"));
  ++state_->playback_opened;
  return std::make_unique<SimPlaybackQueue>(state_);
}

AudioStatus SimAudio::set_output_muted(bool muted) {
  std::lock_guard lock(state_->mutex);
  state_->mutes.push_back(muted);
  if (state_->mute_error) return std::unexpected(*state_->mute_error);
  return {};
}

AudioResult<std::pair<std::vector<float>, std::uint32_t>> sim_read_wav_mono(const std::filesystem::path& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return std::unexpected(std::string(sf_strerror(nullptr)));
  const auto channels = static_cast<std::size_t>(std::max(info.channels, 1));
  std::vector<float> interleaved(static_cast<std::size_t>(info.frames) * channels);
  const sf_count_t read = sf_readf_float(file, interleaved.data(), info.frames);
  sf_close(file);
  std::vector<float> mono(static_cast<std::size_t>(std::max<sf_count_t>(read, 0)));
  for (std::size_t f = 0; f < mono.size(); ++f) {
    float sum = 0;
    for (std::size_t c = 0; c < channels; ++c) sum += interleaved[f * channels + c];
    mono[f] = sum / static_cast<float>(channels);
  }
  return std::pair{std::move(mono), static_cast<std::uint32_t>(info.samplerate)};
}

std::unique_ptr<Audio> sim_audio_service(std::shared_ptr<SimAudio> audio) {
  return std::make_unique<ForwardingAudio>(std::move(audio));
}

}  // namespace vireth::platform
