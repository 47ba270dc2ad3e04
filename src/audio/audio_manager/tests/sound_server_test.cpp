// The recording manager on the Linux platform against a real sound server started by the test:
// speech spoken into a source comes back with the same speech frames, and microphones plugged in
// and out while the manager runs show in its device list; a recording on a microphone that is
// unplugged ends with the stream error, and the next recording falls back to the default.
// Skipped with a message where the server cannot start.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "audio/audio_toolkit/input_callback.h"
#include "audio/audio_toolkit/resampler.h"
#include "core/logging/log.h"
#include "audio/audio_manager/log_target.h"
#include "audio/audio_manager/tests/manager_fixture.h"
#include "platform/linux.h"
#include "sound_server.h"
#include "vad/silero_vad.h"

namespace vireth::audio::testing {
namespace {

constexpr std::uint32_t kMicRate = 48000;

bool logged_starting(const log::Capture& capture, log::Level level, std::string_view target, std::string_view start) {
  for (const auto& r : capture.records(target)) {
    if (r.level == level && r.message.starts_with(start)) return true;
  }
  return false;
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// A sentence spoken by espeak-ng with half a second of silence around it, 16-bit at `rate`.
std::vector<std::int16_t> spoken_sentence(const fs::path& folder, std::uint32_t rate) {
  const auto wav = folder / "sentence.wav";
  const auto raw = folder / "sentence.raw";
  const std::string command = "espeak-ng -w '" + wav.string() +
                              "' 'Please send the report to the whole team before Friday.' && sox -D '" + wav.string() +
                              "' -r " + std::to_string(rate) + " -c 1 -b 16 -e signed-integer -t raw '" + raw.string() +
                              "' pad 0.5 0.5";
  if (std::system(command.c_str()) != 0) return {};
  std::ifstream in(raw, std::ios::binary);
  std::vector<std::int16_t> out;
  std::int16_t s = 0;
  while (in.read(reinterpret_cast<char*>(&s), sizeof s)) out.push_back(s);
  return out;
}

// The speech verdict of the voice-activity model for every whole 480-sample frame.
std::vector<bool> speech_frames(vad::SileroVad& vad, const std::vector<float>& samples) {
  vad.reset();
  std::vector<bool> out;
  for (std::size_t at = 0; at + kFrameSamples <= samples.size(); at += kFrameSamples) {
    auto p = vad.probability(std::span(samples).subspan(at, kFrameSamples));
    out.push_back(p && *p > 0.5f);
  }
  return out;
}

class SoundServerManager : public ::testing::Test {
 protected:
  void SetUp() override {
    model_ = test_fixtures::source_dir() / "resources" / "models" / "silero_vad_v4.onnx";
    VIRETH_SKIP_WITHOUT_FIXTURE(model_);
    root_ = fresh_root(::testing::UnitTest::GetInstance()->current_test_info()->name());
    auto started = platform::testing::SoundServer::start(root_ / "sound-server");
    ASSERT_TRUE(started.has_value())
        << "No sound server for this test (scripts/install-deps installs it): "
        << started.error();
    server_ = std::move(*started);
    ASSERT_TRUE(server_->plug_microphone("desk", "Desk Mic", kMicRate).has_value());
    ASSERT_TRUE(server_->set_default_source("desk").has_value());
    ::unsetenv("VIRETH_AUDIO");
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    platform_ = platform::make_linux_platform();  // chooses the sound server, which answers
    store_ = std::make_unique<settings::SettingsStore>(settings::StoreContext{root_ / "data" / "vireth"});
    ASSERT_TRUE(store_->update_settings([](settings::AppSettings& s) {
                        s.lazy_stream_close = false;
                        return true;
                      }).has_value());
    facts_ = std::make_unique<machine_facts::ComputerFacts>(platform_->machine(), "0.0.0");
    app_ = std::make_unique<app::AppHandle>(*store_, *facts_);
    app_->event_sink = [](std::string_view, std::string_view, const wire::OrderedJson&) { return wire::Status{}; };
    manager_ = AudioRecordingManager::create(*app_, *platform_, feed_, {});
    feed_->start([](std::vector<float>) { return true; });
  }
  void TearDown() override {
    manager_.reset();
    platform_.reset();
    server_.reset();
  }

  std::vector<std::string> microphones() {
    std::vector<std::string> names;
    if (auto list = manager_->list_input_devices()) {
      for (const auto& e : *list) names.push_back(e.name);
    }
    return names;
  }
  bool listed(const std::string& name) {
    const auto names = microphones();
    return std::find(names.begin(), names.end(), name) != names.end();
  }
  // Speaks `samples` into `source` once the recording's stream reads, and waits until the
  // manager has kept `kept` samples more.
  bool speak(const std::string& source, const std::vector<std::int16_t>& samples, std::uint64_t kept) {
    const std::uint64_t before = feed_->sent_samples();
    std::this_thread::sleep_for(200ms);  // a pipe source drops what arrives before a stream reads
    if (!server_->feed(source, samples)) return false;
    return eventually([&] { return feed_->sent_samples() >= before + kept; }, 15s);
  }

  fs::path model_;
  fs::path root_;
  std::unique_ptr<platform::testing::SoundServer> server_;
  std::unique_ptr<platform::Platform> platform_;
  std::unique_ptr<settings::SettingsStore> store_;
  std::unique_ptr<machine_facts::ComputerFacts> facts_;
  std::unique_ptr<app::AppHandle> app_;
  std::shared_ptr<transcription::LiveStreamFeed> feed_ = std::make_shared<transcription::LiveStreamFeed>();
  std::shared_ptr<AudioRecordingManager> manager_;
};

TEST_F(SoundServerManager, SpeechThroughTheServerKeepsItsSpeechFrames) {
  const auto spoken = spoken_sentence(root_, kMicRate);
  ASSERT_GT(spoken.size(), kMicRate) << "espeak-ng and sox make the sentence";
  std::vector<float> as_float(spoken.size());
  for (std::size_t i = 0; i < spoken.size(); ++i) as_float[i] = spoken[i] / 32768.0f;
  // What the capture worker makes of the same samples with nothing in between.
  auto resampler = FrameResampler::create(kMicRate);
  ASSERT_TRUE(resampler.has_value());
  std::vector<float> reference;
  auto keep = [&](std::span<const float> f, bool) { reference.insert(reference.end(), f.begin(), f.end()); };
  resampler->push(as_float, true, keep);
  resampler->finish(true, keep);

  ASSERT_TRUE(manager_->start_recording("transcribe", SessionId::generate()));
  // The worker holds back up to a chunk and a frame until the stop.
  ASSERT_TRUE(speak("desk", spoken, reference.size() - 4 * kFrameSamples)) << feed_->sent_samples();
  const auto recorded = manager_->stop_recording("transcribe", manager_->cancel_epoch());
  ASSERT_TRUE(recorded.recorded);
  ASSERT_GE(recorded.samples.size(), reference.size() - kFrameSamples);

  auto vad = vad::SileroVad::create(model_, 0.5f);
  ASSERT_TRUE(vad.has_value()) << vad.error();
  const auto expected = speech_frames(**vad, reference);
  const auto heard = speech_frames(**vad, recorded.samples);
  std::size_t speech = 0, agree = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    speech += expected[i] ? 1 : 0;
    agree += i < heard.size() && heard[i] == expected[i] ? 1 : 0;
  }
  EXPECT_GT(speech, 40u) << "the sentence is speech";
  EXPECT_LT(speech, expected.size() - 20) << "the silence around it is not";
  EXPECT_GE(agree, expected.size() * 95 / 100) << agree << " of " << expected.size() << " frames agree";
}

TEST_F(SoundServerManager, MicrophonesComeAndGoAndAnUnpluggedOneFallsBackToTheDefault) {
  EXPECT_EQ(microphones(), std::vector<std::string>{"Desk Mic"});
  auto usb = server_->plug_microphone("usb", "USB Mic", 16000);
  ASSERT_TRUE(usb.has_value()) << usb.error();
  ASSERT_TRUE(eventually([&] { return listed("USB Mic"); }));
  ASSERT_TRUE(store_->update_settings([](settings::AppSettings& s) {
                      s.selected_microphone = "USB Mic";
                      return true;
                    }).has_value());

  log::Capture capture;
  ASSERT_TRUE(manager_->start_recording("transcribe", SessionId::generate()));
  const std::vector<std::int16_t> tone(8000, 3000);
  ASSERT_TRUE(speak("usb", tone, 7000)) << "the recording reads the chosen microphone";
  ASSERT_TRUE(server_->unplug(*usb).has_value());
  EXPECT_TRUE(eventually([&] {
    return logged_starting(capture, log::Level::error, kRecorderLogTarget, "Stream error: The input stream ended unexpectedly");
  }));
  EXPECT_TRUE(eventually([&] { return !listed("USB Mic"); }));
  manager_->stop_recording("transcribe", manager_->cancel_epoch());

  // The name cache still points at the unplugged microphone: the open fails once, then the
  // retry resolves afresh and opens the default.
  ASSERT_TRUE(manager_->start_recording("transcribe", SessionId::generate()));
  EXPECT_TRUE(logged_starting(capture, log::Level::warn, kManagerLogTarget, "Recorder open failed ("));
  ASSERT_TRUE(speak("desk", std::vector<std::int16_t>(24000, 3000), 7000)) << "the default microphone records";
  EXPECT_TRUE(manager_->stop_recording("transcribe", manager_->cancel_epoch()).recorded);
}

}  // namespace
}  // namespace vireth::audio::testing
