// The recorder: the worker's start-up (stream configuration, build and start), and the commands.
#include "audio/audio_toolkit/recorder.h"

#include <future>

#include "audio/audio_toolkit/permission_error.h"
#include "audio/audio_toolkit/duration_text.h"
#include "audio/audio_toolkit/input_callback.h"
#include "core/logging/log.h"

namespace vireth::audio {
namespace {

using Clock = std::chrono::steady_clock;
using platform::SampleFormat;
using platform::StreamConfig;

int format_score(SampleFormat f) {
  switch (f) {
    case SampleFormat::F32: return 4;
    case SampleFormat::I16: return 3;
    case SampleFormat::I32: return 2;
    default: return 1;
  }
}

struct BuiltStream {
  std::unique_ptr<platform::InputStream> stream;
  std::uint32_t rate = 0;
};

struct WorkerArgs {
  platform::Audio* audio;
  InputDevice device;
  std::shared_ptr<CaptureInbox> inbox;
  std::shared_ptr<EndOfStreamRequest> stop_flag;
  std::shared_ptr<std::promise<std::optional<std::string>>> start_result;
  std::function<std::optional<CachedInputConfig>()> cached;
  std::function<void(std::optional<CachedInputConfig>)> store_cache;
  CaptureSetup setup;
  std::shared_ptr<std::atomic<bool>> done;
};

// The configuration by the rule in the header, and whether it came from the cache.
std::expected<std::pair<StreamConfig, bool>, std::string> choose_config(WorkerArgs& a, const std::string& name) {
  if (!name.empty()) {
    if (auto c = a.cached(); c && c->device_name == name) return std::pair{c->config, true};
  }
  auto preferred = a.audio->default_input_config(a.device.id);
  if (!preferred) return std::unexpected("Failed to fetch preferred config: " + preferred.error());
  const std::uint32_t rate = preferred->sample_rate;
  auto ranges = a.audio->supported_input_configs(a.device.id);
  if (!ranges) {
    VIRETH_WARN(kRecorderLogTarget, "Could not enumerate input configs ({}), using device default", ranges.error());
    return std::pair{*preferred, false};
  }
  const platform::ConfigRange* taken = nullptr;
  for (const auto& r : *ranges) {
    if (r.min_rate > rate || r.max_rate < rate) continue;
    if (!taken || format_score(r.format) > format_score(taken->format)) taken = &r;
  }
  if (!taken) {
    VIRETH_WARN(kRecorderLogTarget, "No supported config matched device default rate {}, using default config", rate);
    return std::pair{*preferred, false};
  }
  return std::pair{StreamConfig{rate, taken->channels, taken->format, taken->buffer_size}, false};
}

std::expected<BuiltStream, std::string> build_input_stream(WorkerArgs& a) {
  const auto t0 = Clock::now();
  auto name_read = a.audio->device_name(a.device.id);
  const std::string name = name_read.value_or("");
  auto chosen = choose_config(a, name);
  if (!chosen) return std::unexpected(chosen.error());
  const auto [config, cached] = *chosen;
  const auto t1 = Clock::now();
  VIRETH_INFO(kRecorderLogTarget, "Using device: {}\nSample rate: {}\nChannels: {}\nFormat: {}",
              name_read ? log::escaped(*name_read) : "unreadable name (" + name_read.error() + ")", config.sample_rate,
              config.channels, platform::sample_format_name(config.format));
  if (!has_input_conversion(config.format))
    return std::unexpected("Unsupported sample format: " + std::string(platform::sample_format_name(config.format)));
  if (config.channels == 0)
    return std::unexpected(std::string("Failed to build input stream: the configuration has no channels"));
  auto inbox = a.inbox;
  auto stream = a.audio->build_input_stream(a.device.id, config,
                                            InputCallback(a.inbox, a.stop_flag, config.format, config.channels),
                                            [inbox](std::string_view e) { stream_error_callback(*inbox, e); });
  if (!stream) return std::unexpected("Failed to build input stream: " + stream.error());
  const auto t2 = Clock::now();
  if (auto started = (*stream)->start(); !started)
    return std::unexpected("Failed to start microphone stream: " + started.error());
  const auto t3 = Clock::now();
  VIRETH_DEBUG(kRecorderLogTarget, "mic worker init: fetch_config={} (cached={}) build_stream={} play={}",
               duration_text(t1 - t0), cached, duration_text(t2 - t1), duration_text(t3 - t2));
  if (!cached && !name.empty()) a.store_cache(CachedInputConfig{name, config});
  return BuiltStream{std::move(*stream), config.sample_rate};
}

void run_worker(WorkerArgs a, std::stop_token stop) {
  auto fail = [&](const std::string& error) {
    a.store_cache(std::nullopt);
    VIRETH_ERROR(kRecorderLogTarget, "{}", error);
    a.inbox->close();
    a.done->store(true);
    a.start_result->set_value(error);
  };
  auto built = build_input_stream(a);
  if (!built) return fail(built.error());
  auto resampler = FrameResampler::create(built->rate);
  if (!resampler) return fail(resampler.error());
  a.setup.device_rate = built->rate;
  a.setup.stream_start = Clock::now();
  a.start_result->set_value(std::nullopt);
  consume_input_samples(std::move(a.setup), std::move(*resampler), stop);
  a.done->store(true);
  built->stream.reset();  // closes the device
}

}  // namespace

AudioRecorder::AudioRecorder(platform::Audio& audio, std::optional<std::filesystem::path> recovery_dir,
                             std::chrono::milliseconds reply_timeout)
    : audio_(audio), recovery_dir_(std::move(recovery_dir)), reply_timeout_(reply_timeout) {}

AudioRecorder::~AudioRecorder() { close(); }

AudioRecorder& AudioRecorder::with_detector(std::unique_ptr<vad::SpeechDetector> detector) {
  auto shared = std::make_shared<SharedDetector>();
  shared->detector = std::move(detector);
  detector_ = std::move(shared);
  hangover_short_ = 15;
  hangover_long_ = 55;
  return *this;
}

bool AudioRecorder::is_open() const { return inbox_ && !worker_done_->load() && !inbox_->stream_failed(); }

std::expected<void, RecorderError> AudioRecorder::open(std::optional<InputDevice> device) {
  if (inbox_ && !worker_done_->load()) return {};
  if (inbox_) close();  // the worker ended on its own: start afresh

  if (!device) {
    auto d = audio_.default_input_device();
    if (!d) return std::unexpected(RecorderError{RecorderError::Kind::NotFound, std::string(kNoInputDevice)});
    device = InputDevice{d->id, true};
  }
  auto inbox = std::make_shared<CaptureInbox>();
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto start_result = std::make_shared<std::promise<std::optional<std::string>>>();
  auto reported = start_result->get_future();

  WorkerArgs args;
  args.audio = &audio_;
  args.device = *device;
  args.inbox = inbox;
  args.stop_flag = std::make_shared<EndOfStreamRequest>();
  args.start_result = start_result;
  args.cached = [cache = config_cache_] {
    std::lock_guard lock(cache->mutex);
    return cache->entry;
  };
  args.store_cache = [cache = config_cache_](std::optional<CachedInputConfig> entry) {
    std::lock_guard lock(cache->mutex);
    cache->entry = std::move(entry);
  };
  args.setup.inbox = inbox;
  args.setup.detector = detector_;
  args.setup.hangover_short = hangover_short_;
  args.setup.hangover_long = hangover_long_;
  args.setup.on_spectrum = on_spectrum_;
  args.setup.on_samples = on_samples_;
  args.setup.on_stream_failure = on_stream_failure_;
  args.setup.recovery_dir = recovery_dir_;
  args.setup.stop_flag = args.stop_flag;
  args.done = done;
  start_result.reset();  // the worker holds the only promise: its end without a report breaks it

  std::jthread worker;
  try {
    worker = std::jthread([a = std::move(args)](std::stop_token stop) mutable { run_worker(std::move(a), stop); });
  } catch (const std::system_error& e) {
    return std::unexpected(RecorderError{RecorderError::Kind::Other,
                                         std::string("Failed to spawn microphone worker: ") + e.what()});
  }

  std::optional<std::string> error;
  if (reported.wait_for(reply_timeout_) != std::future_status::ready) {
    // Still inside the platform's stream build: joining would wait as long as that does. The
    // worker holds what it uses; the Shutdown queued here ends it before any callback runs.
    worker.request_stop();
    inbox->send_command(ShutdownCmd{});
    worker.detach();
    error = "Failed to initialize microphone worker: timed out";
  } else {
    try {
      error = reported.get();
    } catch (const std::future_error&) {
      error = "Failed to initialize microphone worker: " + std::string(kReceiveFailed);
    }
  }
  if (error) {
    const auto kind = is_permission_error(*error) ? RecorderError::Kind::PermissionDenied : RecorderError::Kind::Other;
    return std::unexpected(RecorderError{kind, *error});
  }
  inbox_ = std::move(inbox);
  worker_done_ = std::move(done);
  worker_ = std::move(worker);
  device_ = device;
  return {};
}

std::expected<void, std::string> AudioRecorder::send(Cmd command) {
  if (!inbox_ || !inbox_->send_command(std::move(command))) return std::unexpected(std::string(kSendFailed));
  return {};
}

std::expected<void, std::string> AudioRecorder::start(std::shared_ptr<std::atomic<std::uint64_t>> speech_samples,
                                                      std::shared_ptr<std::atomic<bool>> gating_engaged,
                                                      SessionId session, std::uint8_t gating_mode) {
  return send(StartCmd{Clock::now(), std::move(speech_samples), std::move(gating_engaged), session, gating_mode});
}

std::expected<void, std::string> AudioRecorder::pause() { return send(PauseCmd{}); }
std::expected<void, std::string> AudioRecorder::resume() { return send(ResumeCmd{}); }

std::expected<std::vector<float>, std::string> AudioRecorder::stop() {
  auto reply = std::make_shared<std::promise<std::vector<float>>>();
  auto samples = reply->get_future();
  if (auto sent = send(StopCmd{std::move(reply)}); !sent) return std::unexpected(sent.error());
  if (samples.wait_for(reply_timeout_) != std::future_status::ready)
    return std::unexpected(std::string("timed out waiting for the recorder's reply"));
  try {
    return samples.get();
  } catch (const std::future_error&) {
    return std::unexpected(std::string(kReceiveFailed));
  }
}

void AudioRecorder::close() {
  if (auto inbox = std::move(inbox_)) inbox->send_command(ShutdownCmd{});
  if (worker_.joinable()) {
    worker_.request_stop();
    worker_.join();
  }
  worker_ = std::jthread();
  device_.reset();
}

}  // namespace vireth::audio
