// The microphone stream of the recording manager: device resolution with its name cache and the
// lid check, the recorder created once with its detector and callbacks, the open with one retry
// and its timing, the close, the lazy close and the device change.
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "audio/audio_toolkit/duration_text.h"
#include "core/logging/log.h"
#include "core/private_files/private_files.h"
#include "audio/audio_manager/log_target.h"
#include "audio/audio_manager/mic_level.h"
#include "audio/audio_manager/recording_manager.h"
#include "core/settings/portable.h"
#include "vad/silero_vad.h"
#include "vad/speech_gate.h"

namespace vireth::audio {
namespace {

using Clock = std::chrono::steady_clock;

std::int64_t whole_ms(std::chrono::nanoseconds d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// Waits up to 5 s for the first spectrum after the open and logs how long the microphone took.
void mic_live_watcher(std::uint64_t open_stamp, std::chrono::nanoseconds device, std::chrono::nanoseconds vad,
                      std::chrono::nanoseconds open) {
  const auto started = Clock::now();
  std::uint64_t first = 0;
  for (;;) {
    if (Clock::now() - started >= std::chrono::seconds(5)) return;
    first = first_spectrum_stamp.load();
    if (first > open_stamp) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const std::uint64_t press = press_stamp.load();
  const std::uint64_t reference = press != 0 && press <= open_stamp && open_stamp - press < 10'000'000 ? press : open_stamp;
  VIRETH_DEBUG(kManagerLogTarget,
               "Microphone live {} ms after the press ({} ms after the open began; open: device {} ms, VAD {} ms, "
               "stream {} ms)",
               (first - reference) / 1000, (first - open_stamp) / 1000, whole_ms(device), whole_ms(vad),
               whole_ms(open));
}

}  // namespace

bool AudioRecordingManager::stream_open() const {
  std::lock_guard lock(stream_open_mutex_);
  return stream_open_;
}

void AudioRecordingManager::clear_device_cache() {
  std::lock_guard lock(device_cache_mutex_);
  device_cache_.reset();
}

std::expected<std::vector<InputDeviceEntry>, std::string> AudioRecordingManager::list_input_devices() {
  auto& audio = platform_.audio();
  std::optional<std::string> default_name;
  if (auto d = audio.default_input_device(); d) {
    if (auto n = audio.device_name(d->id); n) default_name = *n;
  }
  auto devices = audio.devices();
  if (!devices) return std::unexpected(devices.error());
  std::vector<InputDeviceEntry> out;
  for (const auto& d : *devices) {
    if (d.input_channels == 0) continue;
    InputDeviceEntry e;
    e.index = std::to_string(out.size());
    e.name = d.name.value_or("Unknown");
    e.device = InputDevice{d.id, false};
    e.is_default = default_name && e.name == *default_name;
    out.push_back(std::move(e));
  }
  return out;
}

std::optional<InputDevice> AudioRecordingManager::resolve_input_device(const settings::AppSettings& s) {
  std::optional<std::string> wanted;
  if (s.clamshell_microphone) {
    const auto t0 = Clock::now();
    // The lid counts as open unless the platform can tell it is closed.
    const bool closed = platform_.machine().lid_closed().value_or(false);
    VIRETH_DEBUG(kManagerLogTarget, "device resolve: clamshell_check={} (clamshell={})", duration_text(Clock::now() - t0),
                 closed);
    if (closed) wanted = s.clamshell_microphone;
  }
  if (!wanted && s.selected_microphone) wanted = s.selected_microphone;
  if (!wanted) {
    VIRETH_DEBUG(kManagerLogTarget, "device resolve: no mic configured -> system default");
    return std::nullopt;
  }
  {
    std::lock_guard lock(device_cache_mutex_);
    if (device_cache_ && device_cache_->name == *wanted) {
      VIRETH_DEBUG(kManagerLogTarget, "device resolve: cache hit for '{}'", *wanted);
      return InputDevice{device_cache_->id, device_cache_->is_default};
    }
  }
  const auto t0 = Clock::now();
  auto devices = list_input_devices();
  if (!devices) {
    VIRETH_DEBUG(kManagerLogTarget, "Failed to list devices, using default: {}", devices.error());
    return std::nullopt;
  }
  const InputDeviceEntry* found = nullptr;
  for (const auto& e : *devices) {
    if (e.name == *wanted) {
      found = &e;
      break;
    }
  }
  VIRETH_DEBUG(kManagerLogTarget, "device resolve: enumerate={} (found={})", duration_text(Clock::now() - t0),
               found != nullptr);
  if (!found) return std::nullopt;
  std::lock_guard lock(device_cache_mutex_);
  device_cache_ = CachedDevice{*wanted, found->device.id, found->device.is_default};
  return found->device;
}

std::expected<void, std::string> AudioRecordingManager::create_vad_recorder() {
  std::lock_guard lock(recorder_mutex_);
  if (recorder_) return {};
  const std::filesystem::path resources = platform_.paths().resources_dir();
  if (resources.empty()) return std::unexpected(std::string("Failed to resolve VAD path: no resource folder"));
  auto vad = vad::SileroVad::create(resources / kVadModelResource, kVadThreshold);
  if (!vad) return std::unexpected("Failed to create SileroVad: " + vad.error());
  auto gate = std::make_unique<vad::SpeechGate>(std::move(*vad), 15, 15, 2);

  const auto data_dir = settings::app_data_dir(platform_.paths());
  if (!data_dir) return std::unexpected(std::string("No application data folder"));
  const std::filesystem::path recovery = *data_dir / "recovery";
  // Recordings are private.
  if (auto made = files::make_private_folder(recovery); !made) return std::unexpected(made.error());

  auto recorder = std::make_unique<AudioRecorder>(platform_.audio(), recovery);
  recorder->with_detector(std::move(gate));
  recorder->set_spectrum_callback([this](std::vector<float> spectrum) { emit_mic_level(app_, std::move(spectrum)); });
  recorder->set_sample_callback([this](std::span<const float> samples) { on_samples(samples); });
  recorder->set_stream_failure_callback([this] { microphone_lost(); });
  recorder_ = std::move(recorder);
  return {};
}

void AudioRecordingManager::on_microphone_lost(std::function<void(const std::string& binding_id)> handler) {
  std::lock_guard lock(lost_mutex_);
  on_lost_ = std::move(handler);
}

void AudioRecordingManager::microphone_lost() {
  std::string binding;
  {
    std::lock_guard lock(state_mutex_);
    if (const auto* active = std::get_if<RecordingActive>(&state_)) binding = active->binding_id;
    else if (const auto* paused = std::get_if<RecordingPaused>(&state_)) binding = paused->binding_id;
  }
  if (binding.empty()) return;
  VIRETH_WARN(kManagerLogTarget, "Microphone lost during the recording for binding {}", binding);
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard lock(lost_mutex_);
    handler = on_lost_;
  }
  if (handler) handler(binding);
}

void AudioRecordingManager::on_samples(std::span<const float> samples) {
  if (feed_) feed_->feed(samples);
  if (!rolling_armed_.load()) return;
  std::lock_guard lock(rolling_mutex_);
  if (rolling_) rolling_->take_block(samples);
}

std::expected<void, std::string> AudioRecordingManager::start_microphone_stream() {
  std::lock_guard open_lock(stream_open_mutex_);
  if (stream_open_) {
    {
      std::lock_guard recorder_lock(recorder_mutex_);
      if (recorder_ && recorder_->is_open()) {
        VIRETH_DEBUG(kManagerLogTarget, "Microphone stream already active");
        return {};
      }
    }
    // The stream failed or its device went away: close it as any other (which also unmutes the
    // output muted for it), then open afresh.
    stop_microphone_stream_locked();
  }
  const auto began = Clock::now();
  const std::uint64_t open_stamp = stamp_now();
  stream_open_stamp.store(open_stamp);
  first_spectrum_stamp.store(0);
  std::lock_guard muted_lock(muted_mutex_);
  output_muted_ = false;

  const auto settings = read_settings();
  auto t0 = Clock::now();
  auto device = resolve_input_device(settings);
  const auto device_resolve = Clock::now() - t0;

  t0 = Clock::now();
  if (auto created = create_vad_recorder(); !created) return std::unexpected(created.error());
  const auto vad_ensure = Clock::now() - t0;

  t0 = Clock::now();
  {
    std::lock_guard recorder_lock(recorder_mutex_);
    auto opened = recorder_->open(device);
    if (!opened) {
      VIRETH_WARN(kManagerLogTarget, "Recorder open failed ({}); re-resolving device and retrying once",
                  opened.error().message);
      clear_device_cache();
      device = resolve_input_device(settings);
      opened = recorder_->open(device);
      if (!opened) return std::unexpected("Failed to open recorder: " + opened.error().message);
    }
  }
  const auto open = Clock::now() - t0;
  VIRETH_DEBUG(kManagerLogTarget, "mic stream breakdown: device_resolve={} vad_ensure={} open={}",
               duration_text(device_resolve), duration_text(vad_ensure), duration_text(open));
  std::thread(mic_live_watcher, open_stamp, device_resolve, vad_ensure, open).detach();
  stream_open_ = true;
  VIRETH_INFO(kManagerLogTarget, "Microphone stream initialized in {}", duration_text(Clock::now() - began));
  return {};
}

void AudioRecordingManager::stop_microphone_stream() {
  std::lock_guard open_lock(stream_open_mutex_);
  stop_microphone_stream_locked();
}

void AudioRecordingManager::stop_microphone_stream_locked() {
  if (!stream_open_) return;
  {
    std::lock_guard muted_lock(muted_mutex_);
    if (output_muted_) {
      set_output_muted(false);
      output_muted_ = false;
    }
    std::lock_guard recorder_lock(recorder_mutex_);
    if (recorder_) {
      std::lock_guard capturing_lock(capturing_mutex_);
      if (capturing_) {
        (void)recorder_->stop();  // the samples are dropped
        capturing_ = false;
      }
      recorder_->close();
    }
  }
  stream_open_ = false;
  VIRETH_DEBUG(kManagerLogTarget, "Microphone stream stopped");
}

void AudioRecordingManager::spawn_lazy_close() {
  const std::uint64_t generation = close_generation_->fetch_add(1) + 1;
  std::weak_ptr<AudioRecordingManager> weak = weak_from_this();
  const auto delay = timings_.lazy_close_delay;
  std::thread([weak, generation, delay] {
    std::this_thread::sleep_for(delay);
    if (auto self = weak.lock()) self->close_if_idle_since(generation, delay);
  }).detach();
}

void AudioRecordingManager::close_if_idle_since(std::uint64_t generation, std::chrono::milliseconds delay) {
  {
    std::lock_guard state_lock(state_mutex_);
    if (close_generation_->load() != generation || !std::holds_alternative<RecordingIdle>(state_)) return;
  }
  // The close waits for the recorder's worker: it runs without the recording state's lock, so
  // that a slow close never holds up the callers that only ask about the state. A start bumps
  // the generation under that lock before it opens the stream under the stream lock, so the
  // check under the stream lock sees every start that could use the stream being closed.
  std::lock_guard open_lock(stream_open_mutex_);
  if (close_generation_->load() != generation) return;
  VIRETH_INFO(kManagerLogTarget, "Closing idle microphone stream after {}", duration_text(delay));
  stop_microphone_stream_locked();
}

std::expected<void, std::string> AudioRecordingManager::on_selected_microphone_changed() {
  clear_device_cache();
  if (!stream_open()) return {};
  close_generation_->fetch_add(1);
  stop_microphone_stream();
  if (auto opened = start_microphone_stream(); !opened)
    return std::unexpected("Failed to update selected device: " + opened.error());
  return {};
}

void AudioRecordingManager::close_after_recording() {
  if (read_settings().lazy_stream_close) {
    spawn_lazy_close();
  } else {
    stop_microphone_stream();
  }
}

}  // namespace vireth::audio
