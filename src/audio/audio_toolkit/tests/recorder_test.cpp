// The recorder and its worker on simulated microphones: a 48 kHz recording with its recovery
// file, the configuration rule and its cache, open failures, a callback that goes silent, a
// hushed microphone, pause,
// close while recording, gating, and a device that is unplugged.
#include "audio/audio_toolkit/recorder.h"

#include "audio/audio_toolkit/input_callback.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <future>
#include <fstream>
#include <iterator>
#include <thread>

#include "core/logging/log.h"
#include "platform/sim_audio.h"

namespace vireth::audio {
namespace {

using namespace std::chrono_literals;
using platform::ConfigRange;
using platform::SampleFormat;
using platform::SimAudioDevice;
using platform::StreamConfig;

namespace fs = std::filesystem;

SimAudioDevice sim_mic(std::uint32_t rate = 48000, SampleFormat format = SampleFormat::F32,
                       std::uint16_t channels = 1) {
  SimAudioDevice d;
  d.id = 1;
  d.name = "Desk Microphone";
  d.input_channels = channels;
  d.default_config = StreamConfig{rate, channels, format, std::nullopt};
  d.ranges = std::vector<ConfigRange>{{channels, 8000, 96000, format, std::nullopt}};
  d.block_frames = rate / 100;  // 10 ms blocks
  return d;
}

fs::path fresh_dir(const std::string& name) {
  fs::path dir = fs::temp_directory_path() / ("vireth-recorder-" + std::to_string(::getpid())) / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

std::vector<std::uint8_t> read_file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::uint32_t read_u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint32_t v = 0;
  if (b.size() >= at + 4) std::memcpy(&v, &b[at], 4);
  return v;
}

std::vector<float> tone(std::size_t n, std::uint32_t rate, double hz = 440, double amplitude = 0.3) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * hz * i / rate));
  return out;
}

struct Fixture : ::testing::Test {
  platform::SimAudio audio;
  std::shared_ptr<std::atomic<std::uint64_t>> speech = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<std::atomic<bool>> gated = std::make_shared<std::atomic<bool>>(false);

  void add(const SimAudioDevice& d) {
    audio.add_device(d);
    audio.set_default_input(d.id);
  }
  std::expected<void, std::string> start(AudioRecorder& r, std::uint8_t mode = 0,
                                         SessionId session = SessionId::generate()) {
    return r.start(speech, gated, session, mode);
  }
  // Opens `r` on a 16 kHz microphone and records ten 10 ms blocks of a tone, queued after the
  // start so that every block of it is recorded however late the worker is.
  void record_ten_blocks(AudioRecorder& r) {
    add(sim_mic(16000));
    ASSERT_TRUE(r.open(std::nullopt).has_value());
    ASSERT_TRUE(start(r));
    audio.play_into(1, tone(10 * 160, 16000));
    ASSERT_TRUE(audio.wait_until_played(1, 10s));
  }
};

TEST_F(Fixture, ThreeSecondsAt48kWithAValidRecoveryFile) {
  add(sim_mic());
  audio.set_speed(4);
  const auto dir = fresh_dir("three");
  AudioRecorder recorder(audio, dir);
  ASSERT_TRUE(recorder.open(std::nullopt).has_value());
  EXPECT_EQ(recorder.device(), (InputDevice{1, true}));
  const SessionId session = SessionId::generate();
  ASSERT_TRUE(start(recorder, 0, session));
  audio.play_into(1, tone(48000 * 3, 48000));

  // While it runs, every flush leaves a complete file: sizes agree and cover whole flushes.
  const fs::path file = dir / ("session_" + session.to_string() + ".wav");
  bool saw_flush = false;
  for (int i = 0; i < 400 && !saw_flush; ++i) {
    const auto bytes = read_file_bytes(file);
    const std::uint32_t data = read_u32_at(bytes, 40);
    if (data > 0) {
      saw_flush = true;
      EXPECT_EQ(read_u32_at(bytes, 4), 36 + data);
      EXPECT_EQ(data % (kRecoveryFlushBlocks * kFrameSamples * 2), 0u);
      EXPECT_GE(bytes.size(), 44 + data);
    }
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(saw_flush);
  ASSERT_TRUE(audio.wait_until_played(1, 10s));
  auto samples = recorder.stop();
  ASSERT_TRUE(samples.has_value()) << samples.error();
  EXPECT_EQ(samples->size() % kFrameSamples, 0u);
  EXPECT_NEAR(static_cast<double>(samples->size()), 48000.0, 2400.0);

  const auto bytes = read_file_bytes(file);
  ASSERT_EQ(bytes.size(), 44 + 2 * samples->size());
  EXPECT_EQ(read_u32_at(bytes, 40), 2 * samples->size());
  EXPECT_EQ(read_u32_at(bytes, 4), 36 + 2 * samples->size());
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  recorder.close();
  EXPECT_EQ(audio.running_streams(), 0u);
}

TEST_F(Fixture, ConfigurationRuleAndItsCache) {
  struct Case {
    const char* name;
    std::optional<std::vector<ConfigRange>> ranges;
    std::string expect_format;
    std::uint16_t expect_channels;
    const char* warning;
  };
  const std::vector<Case> cases = {
      {"float beats 16-bit listed first",
       std::vector<ConfigRange>{{1, 8000, 48000, SampleFormat::I16, {}}, {1, 44100, 96000, SampleFormat::F32, {}}},
       "F32", 1, nullptr},
      {"of two float ranges the first wins",
       std::vector<ConfigRange>{{2, 8000, 48000, SampleFormat::F32, {}}, {1, 8000, 48000, SampleFormat::F32, {}}},
       "F32", 2, nullptr},
      {"no range holds the default rate", std::vector<ConfigRange>{{2, 8000, 16000, SampleFormat::F32, {}}}, "I16", 1,
       "No supported config matched device default rate 48000, using default config"},
      {"ranges cannot be listed", std::nullopt, "I16", 1,
       "Could not enumerate input configs (Enumeration not supported), using device default"},
  };
  for (const auto& c : cases) {
    auto d = sim_mic(48000, SampleFormat::I16);
    d.ranges = c.ranges;
    add(d);
    log::Capture capture;
    AudioRecorder recorder(audio, std::nullopt);
    ASSERT_TRUE(recorder.open(std::nullopt).has_value()) << c.name;
    EXPECT_TRUE(capture.contains(log::Level::info, kRecorderLogTarget,
                                 "Using device: Desk Microphone\nSample rate: 48000\nChannels: " +
                                     std::to_string(c.expect_channels) + "\nFormat: " + c.expect_format))
        << c.name;
    if (c.warning) {
      EXPECT_TRUE(capture.contains(log::Level::warn, kRecorderLogTarget, c.warning)) << c.name;
    }

    // A second open of the same device by name asks it for nothing.
    recorder.close();
    const auto asked = audio.config_queries(1);
    capture.clear();
    ASSERT_TRUE(recorder.open(std::nullopt).has_value());
    EXPECT_EQ(audio.config_queries(1), asked) << c.name;
    bool cached = false;
    for (const auto& r : capture.records(kRecorderLogTarget))
      cached |= r.message.starts_with("mic worker init:") && r.message.find("(cached=true)") != std::string::npos;
    EXPECT_TRUE(cached) << c.name;
    recorder.close();
  }
}

TEST_F(Fixture, OpenFailuresGiveTheirMessagesAndKinds) {
  using Kind = RecorderError::Kind;
  struct Case {
    const char* name;
    std::function<void(SimAudioDevice&)> change;
    std::string message;
    Kind kind;
  };
  const std::vector<Case> cases = {
      {"start denied", [](SimAudioDevice& d) { d.start_error = "Permission denied"; },
       "Failed to start microphone stream: Permission denied", Kind::PermissionDenied},
      {"build fails", [](SimAudioDevice& d) { d.build_error = "device busy"; },
       "Failed to build input stream: device busy", Kind::Other},
      {"no default configuration", [](SimAudioDevice& d) { d.default_config.reset(); },
       "Failed to fetch preferred config: The device has no default input configuration", Kind::Other},
      {"24-bit only",
       [](SimAudioDevice& d) {
         d.default_config->format = SampleFormat::I24;
         d.ranges = std::vector<ConfigRange>{{1, 48000, 48000, SampleFormat::I24, {}}};
       },
       "Unsupported sample format: I24", Kind::Other},
      {"rate 0",
       [](SimAudioDevice& d) {
         d.default_config->sample_rate = 0;
         d.ranges.reset();
       },
       "Failed to create resampler", Kind::Other},
      {"zero channels",
       [](SimAudioDevice& d) {
         d.default_config->channels = 0;
         d.ranges.reset();
       },
       "Failed to build input stream: the configuration has no channels", Kind::Other},
  };
  for (const auto& c : cases) {
    // A good open first fills the cache; the failure must clear it so the device is asked again.
    add(sim_mic());
    AudioRecorder recorder(audio, std::nullopt);
    ASSERT_TRUE(recorder.open(std::nullopt).has_value());
    recorder.close();
    audio.update_device(1, [&](SimAudioDevice& d) {
      c.change(d);
      d.name = "Other Microphone";
    });
    log::Capture capture;
    auto opened = recorder.open(std::nullopt);
    ASSERT_FALSE(opened.has_value()) << c.name;
    EXPECT_EQ(opened.error().message, c.message) << c.name;
    EXPECT_EQ(opened.error().kind, c.kind) << c.name;
    EXPECT_TRUE(capture.contains(log::Level::error, kRecorderLogTarget, c.message)) << c.name;
    EXPECT_FALSE(recorder.is_open());
    EXPECT_FALSE(recorder.stop().has_value());
  }
  audio.set_default_input(std::nullopt);
  AudioRecorder recorder(audio, std::nullopt);
  auto opened = recorder.open(std::nullopt);
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().message, "No input device found");
  EXPECT_EQ(opened.error().kind, RecorderError::Kind::NotFound);
}

TEST_F(Fixture, ASilentCallbackCostsTheDrainTimeout) {
  AudioRecorder recorder(audio, std::nullopt);
  ASSERT_NO_FATAL_FAILURE(record_ten_blocks(recorder));
  audio.set_silent(1, true);
  // A callback that was running when the device went silent has returned: none runs after the stop.
  ASSERT_TRUE(audio.wait_until_played(1, 10s));
  log::Capture capture;
  const auto t0 = std::chrono::steady_clock::now();
  auto samples = recorder.stop();
  const auto waited = std::chrono::steady_clock::now() - t0;
  ASSERT_TRUE(samples.has_value());
  EXPECT_GE(samples->size(), 9 * 160u);
  EXPECT_GE(waited, 1900ms);
  EXPECT_LT(waited, 4s);
  EXPECT_TRUE(capture.contains(log::Level::warn, kRecorderLogTarget,
                               "Timed out waiting for EndOfStream from audio callback"));
}

// A hushed microphone goes on calling back with blocks that hold no audio: the stop ends at its
// next block, without the drain timeout, and however late the stop comes the recording ends
// with the last played sample's frame.
TEST_F(Fixture, AHushedMicrophoneEndsTheStopAtItsNextBlockWithNothingAfterThePlayedSamples) {
  AudioRecorder recorder(audio, std::nullopt);
  ASSERT_NO_FATAL_FAILURE(record_ten_blocks(recorder));
  audio.set_hushed(1, true);
  // A stop that is slow to come: ten block periods of the hush pass before it.
  std::this_thread::sleep_for(100ms);
  log::Capture capture;
  auto samples = recorder.stop();
  ASSERT_TRUE(samples.has_value());
  EXPECT_FALSE(capture.contains(log::Level::warn, kRecorderLogTarget,
                                "Timed out waiting for EndOfStream from audio callback"));
  ASSERT_GE(samples->size(), 10 * 160u);
  EXPECT_EQ(samples->size() % 480, 0u);
  const auto last_heard = std::find_if(samples->rbegin(), samples->rend(), [](float v) { return v != 0.0f; });
  ASSERT_NE(last_heard, samples->rend());
  EXPECT_LT(std::distance(samples->rbegin(), last_heard), 480);
}

// The simulated audio system, except that building an input stream waits until released, as a
// sound server that does not answer; it tells when the stream it built is gone.
class StalledBuildAudio final : public platform::Audio {
 public:
  explicit StalledBuildAudio(platform::SimAudio& sim) : sim_(sim) {}
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  bool wait_stream_gone(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return stream_gone_; });
  }

  platform::AudioResult<std::vector<platform::AudioDeviceInfo>> devices() override { return sim_.devices(); }
  platform::AudioResult<platform::AudioDeviceInfo> default_input_device() override { return sim_.default_input_device(); }
  platform::AudioResult<platform::AudioDeviceInfo> default_output_device() override { return sim_.default_output_device(); }
  platform::AudioResult<std::string> device_name(std::uint32_t d) override { return sim_.device_name(d); }
  platform::AudioResult<StreamConfig> default_input_config(std::uint32_t d) override { return sim_.default_input_config(d); }
  platform::AudioResult<std::vector<ConfigRange>> supported_input_configs(std::uint32_t d) override {
    return sim_.supported_input_configs(d);
  }
  platform::AudioResult<std::unique_ptr<platform::InputStream>> build_input_stream(
      std::uint32_t d, const StreamConfig& c, platform::InputDataCallback on_data,
      platform::StreamErrorCallback on_error) override {
    {
      std::unique_lock lock(mutex_);
      changed_.wait_for(lock, 30s, [&] { return released_; });
    }
    auto built = sim_.build_input_stream(d, c, std::move(on_data), std::move(on_error));
    if (!built) return built;
    return std::unique_ptr<platform::InputStream>(std::make_unique<Watched>(*this, std::move(*built)));
  }
  platform::AudioResult<std::unique_ptr<platform::OutputStream>> open_output_stream(std::uint32_t d) override {
    return sim_.open_output_stream(d);
  }
  platform::AudioStatus set_output_muted(bool muted) override { return sim_.set_output_muted(muted); }

 private:
  class Watched final : public platform::InputStream {
   public:
    Watched(StalledBuildAudio& owner, std::unique_ptr<platform::InputStream> inner)
        : owner_(owner), inner_(std::move(inner)) {}
    ~Watched() override {
      inner_.reset();
      std::lock_guard lock(owner_.mutex_);
      owner_.stream_gone_ = true;
      owner_.changed_.notify_all();
    }
    platform::AudioStatus start() override { return inner_->start(); }

   private:
    StalledBuildAudio& owner_;
    std::unique_ptr<platform::InputStream> inner_;
  };

  platform::SimAudio& sim_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
  bool stream_gone_ = false;
};

TEST_F(Fixture, AnOpenWhoseStreamBuildStallsReturnsAtItsDeadline) {
  add(sim_mic(16000));
  StalledBuildAudio stalled(audio);
  {
    AudioRecorder recorder(stalled, std::nullopt, 200ms);
    auto opening = std::async(std::launch::async, [&] { return recorder.open(std::nullopt); });
    const bool returned = opening.wait_for(10s) == std::future_status::ready;
    stalled.release();
    EXPECT_TRUE(returned) << "the open waited for the stalled worker";
    const auto opened = opening.get();
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().message, "Failed to initialize microphone worker: timed out");
    EXPECT_FALSE(recorder.is_open());
  }
  // The worker left behind builds its stream once released and ends by itself, closing it.
  EXPECT_TRUE(stalled.wait_stream_gone(10s));
}

TEST_F(Fixture, AStopRightAfterAnotherGetsItsOwnEndOfStream) {
  // Long device blocks: the next recording is started and stopped before the callback has run
  // again since the previous stop ended.
  auto d = sim_mic(16000);
  d.block_frames = 4800;  // 300 ms
  add(d);
  AudioRecorder recorder(audio, std::nullopt);
  ASSERT_TRUE(recorder.open(std::nullopt).has_value());
  ASSERT_TRUE(start(recorder));
  ASSERT_TRUE(audio.wait_for_blocks(1, 1, 5s));
  ASSERT_TRUE(recorder.stop().has_value());
  log::Capture capture;
  ASSERT_TRUE(start(recorder));
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(recorder.stop().has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1500ms);
  EXPECT_FALSE(capture.contains(log::Level::warn, kRecorderLogTarget,
                                "Timed out waiting for EndOfStream from audio callback"));
}

TEST_F(Fixture, PauseKeepsWhatCameBeforeAndOpenTwiceKeepsTheWorker) {
  add(sim_mic(16000));
  AudioRecorder recorder(audio, std::nullopt);
  std::atomic<std::size_t> kept_quarter{0};
  recorder.set_sample_callback([&](std::span<const float> s) {
    kept_quarter += static_cast<std::size_t>(std::count(s.begin(), s.end(), 0.25f));
  });
  ASSERT_TRUE(recorder.open(std::nullopt).has_value());
  ASSERT_TRUE(recorder.open(std::nullopt).has_value());
  EXPECT_EQ(audio.running_streams(), 1u);
  ASSERT_TRUE(start(recorder));
  audio.set_speed(0);
  audio.play_into(1, std::vector<float>(16000, 0.25f));
  ASSERT_TRUE(audio.wait_until_played(1, 5s));
  audio.set_speed(1);
  for (int i = 0; i < 500 && kept_quarter < 16000; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(recorder.pause());
  std::this_thread::sleep_for(50ms);  // the worker wakes for the command at once
  audio.play_into(1, std::vector<float>(8000, -0.25f));
  ASSERT_TRUE(audio.wait_until_played(1, 5s));
  auto samples = recorder.stop();
  ASSERT_TRUE(samples.has_value());
  EXPECT_GE(samples->size(), 16000u);
  EXPECT_EQ(std::count(samples->begin(), samples->end(), -0.25f), 0) << "nothing after the pause is kept";
  EXPECT_EQ(std::count(samples->begin(), samples->end(), 0.25f), 16000);
}

TEST_F(Fixture, GatingKeepsOnlyWhatTheDetectorPasses) {
  // Speech wherever the frame's first sample is positive.
  struct Positive final : vad::SpeechDetector {
    vad::VadResult<vad::FrameVerdict> feed_frame(std::span<const float> f) override {
      return f[0] > 0 ? vad::FrameVerdict::speech(f) : vad::FrameVerdict::silence();
    }
    vad::VadResult<bool> is_speech(std::span<const float> f) override { return f[0] > 0; }
    void set_hangover(std::size_t n) override { hangover = n; }
    void reset() override { ++resets; }
    std::size_t hangover = 0;
    int resets = 0;
  };
  add(sim_mic(16000));
  auto detector = std::make_unique<Positive>();
  Positive* seen = detector.get();
  AudioRecorder recorder(audio, std::nullopt);
  recorder.with_detector(std::move(detector));
  ASSERT_TRUE(recorder.open(std::nullopt).has_value());
  audio.set_speed(0);
  ASSERT_TRUE(start(recorder, 2));
  std::vector<float> mixed;
  for (int f = 0; f < 20; ++f) mixed.insert(mixed.end(), kFrameSamples, f % 2 ? 0.5f : -0.5f);
  audio.play_into(1, mixed);
  ASSERT_TRUE(audio.wait_until_played(1, 5s));
  auto samples = recorder.stop();
  ASSERT_TRUE(samples.has_value());
  EXPECT_EQ(samples->size(), 10 * kFrameSamples);
  EXPECT_EQ(speech->load(), 10 * kFrameSamples);
  EXPECT_TRUE(gated->load());
  EXPECT_EQ(seen->hangover, 55u);
  EXPECT_EQ(seen->resets, 1);
}

TEST_F(Fixture, CloseWhileRecordingAndAnUnpluggedDevice) {
  add(sim_mic(16000));
  AudioRecorder recorder(audio, std::nullopt);
  ASSERT_TRUE(recorder.open(std::nullopt).has_value());
  ASSERT_TRUE(start(recorder));
  recorder.close();
  EXPECT_EQ(recorder.stop().error(), "sending on a closed channel");
  EXPECT_EQ(audio.running_streams(), 0u);

  // Unplugged mid-recording: the stop answers at once with what was captured, the worker ends,
  // and the next open starts afresh on the device once it is back.
  ASSERT_TRUE(recorder.open(std::nullopt).has_value());
  ASSERT_TRUE(start(recorder));
  ASSERT_TRUE(audio.wait_for_blocks(1, 5, 5s));
  audio.unplug(1);
  for (int i = 0; i < 200 && recorder.is_open(); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(recorder.is_open());
  const auto t0 = std::chrono::steady_clock::now();
  auto samples = recorder.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
  ASSERT_TRUE(samples.has_value());
  EXPECT_GE(samples->size(), 4 * 160u);
  for (int i = 0; i < 200 && audio.running_streams() > 0; ++i) std::this_thread::sleep_for(5ms);
  add(sim_mic(16000));
  ASSERT_TRUE(recorder.open(std::nullopt).has_value());
  EXPECT_TRUE(recorder.is_open());
  ASSERT_TRUE(start(recorder));
  EXPECT_TRUE(recorder.stop().has_value());
}

}  // namespace
}  // namespace vireth::audio
