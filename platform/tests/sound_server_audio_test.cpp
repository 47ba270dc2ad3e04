// The sound server back end against a real pulseaudio started by the test: the device lists and
// defaults, microphones plugged in and out while it runs, capture that returns exactly what was
// spoken into the source, a stream on a source that goes away, playback at the set volume, the
// output mute, and the back-end choice. Skipped with a message where the server cannot start.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <span>
#include <thread>

#include "platform/linux_audio.h"
#include "sound_server.h"

namespace vireth::platform {
namespace {

using namespace std::chrono_literals;
using testing::SoundServer;

std::optional<AudioDeviceInfo> named(Audio& audio, const std::string& name) {
  auto list = audio.devices();
  if (!list) return std::nullopt;
  for (const auto& d : *list) {
    if (d.name == name) return d;
  }
  return std::nullopt;
}

// Waits up to 5 s for `done`.
bool eventually(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// What an input stream delivered, as mono floats, and the errors it reported.
struct Captured {
  std::mutex mutex;
  std::vector<float> samples;
  std::vector<std::string> errors;
  std::size_t size() {
    std::lock_guard lock(mutex);
    return samples.size();
  }
};

AudioResult<std::unique_ptr<InputStream>> capture_from(Audio& audio, std::uint32_t device, Captured& into) {
  auto config = audio.default_input_config(device);
  if (!config) return std::unexpected(config.error());
  return audio.build_input_stream(
      device, *config,
      [&into](const InputBlock& block) {
        std::lock_guard lock(into.mutex);
        const auto* f = static_cast<const float*>(block.data);
        into.samples.insert(into.samples.end(), f, f + block.samples);
      },
      [&into](std::string_view error) {
        std::lock_guard lock(into.mutex);
        into.errors.emplace_back(error);
      });
}

class SoundServerAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = SoundServer::start(std::filesystem::path(std::getenv("HOME")) / "sound-server");
    ASSERT_TRUE(started.has_value())
        << "No sound server for this test (scripts/install-deps installs it): "
        << started.error();
    server_ = std::move(*started);
    auto desk = server_->plug_microphone("desk", "Desk Mic", 48000);
    ASSERT_TRUE(desk.has_value()) << desk.error();
    ASSERT_TRUE(server_->set_default_source("desk").has_value());
    bool connected = false;
    audio_ = make_sound_server_audio(&connected);
    ASSERT_TRUE(connected);
  }
  void TearDown() override {
    audio_.reset();
    server_.reset();
  }

  std::unique_ptr<SoundServer> server_;
  std::unique_ptr<Audio> audio_;
};

TEST_F(SoundServerAudio, DevicesAndDefaults) {
  auto list = audio_->devices();
  ASSERT_TRUE(list.has_value()) << list.error();
  ASSERT_EQ(list->size(), 2u) << "the sink's monitor is not a microphone";
  EXPECT_EQ((*list)[0].name, "Desk Mic");
  EXPECT_EQ((*list)[0].input_channels, 1);
  EXPECT_EQ((*list)[1].name, "Speakers");
  EXPECT_GT((*list)[1].output_channels, 0);
  EXPECT_EQ(audio_->default_input_device()->name, "Desk Mic");
  EXPECT_EQ(audio_->default_output_device()->name, "Speakers");
  const auto desk = (*list)[0].id;
  EXPECT_EQ(*audio_->device_name(desk), "Desk Mic");
  EXPECT_EQ(*audio_->default_input_config(desk), (StreamConfig{48000, 1, SampleFormat::F32, std::nullopt}));
  EXPECT_FALSE(audio_->default_input_config((*list)[1].id).has_value());
  EXPECT_EQ(audio_->device_name(999).error(), "The requested device is no longer available");
}

TEST_F(SoundServerAudio, PluggedMicrophonesComeAndGoWhileRunning) {
  auto usb = server_->plug_microphone("usb", "USB Mic", 16000);
  ASSERT_TRUE(usb.has_value()) << usb.error();
  ASSERT_TRUE(eventually([&] { return named(*audio_, "USB Mic").has_value(); }));
  const auto id = named(*audio_, "USB Mic")->id;
  ASSERT_TRUE(server_->unplug(*usb).has_value());
  ASSERT_TRUE(eventually([&] { return !named(*audio_, "USB Mic").has_value(); }));
  EXPECT_FALSE(audio_->default_input_config(id).has_value());
  // Plugged in again, it is the same device to the program.
  ASSERT_TRUE(server_->plug_microphone("usb", "USB Mic", 16000).has_value());
  ASSERT_TRUE(eventually([&] { return named(*audio_, "USB Mic").has_value(); }));
  EXPECT_EQ(named(*audio_, "USB Mic")->id, id);
  // The default follows the server's.
  ASSERT_TRUE(server_->set_default_source("usb").has_value());
  ASSERT_TRUE(eventually([&] { return audio_->default_input_device()->name == "USB Mic"; }));
}

TEST_F(SoundServerAudio, CaptureReturnsWhatWasSpokenIntoTheSource) {
  Captured got;
  const auto desk = audio_->default_input_device();
  ASSERT_TRUE(desk.has_value());
  auto stream = capture_from(*audio_, desk->id, got);
  ASSERT_TRUE(stream.has_value()) << stream.error();
  ASSERT_TRUE((*stream)->start().has_value());
  std::vector<std::int16_t> spoken(48000);
  for (std::size_t i = 0; i < spoken.size(); ++i)
    spoken[i] = static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * 440.0 * double(i) / 48000) + (i % 7));
  std::this_thread::sleep_for(100ms);  // a pipe source drops what arrives before a stream reads
  ASSERT_TRUE(server_->feed("desk", spoken).has_value());
  ASSERT_TRUE(eventually([&] { return got.size() >= spoken.size(); })) << got.size();
  stream->reset();
  std::lock_guard lock(got.mutex);
  EXPECT_TRUE(got.errors.empty());
  ASSERT_GE(got.samples.size(), spoken.size());
  std::size_t mismatched = 0;
  for (std::size_t i = 0; i < spoken.size(); ++i) mismatched += got.samples[i] != spoken[i] / 32768.0f ? 1 : 0;
  EXPECT_EQ(mismatched, 0u);
}

TEST_F(SoundServerAudio, AStreamOnTheDefaultFollowsTheDefaultAndAChosenOneStays) {
  ASSERT_TRUE(server_->plug_microphone("usb", "USB Mic", 16000).has_value());
  ASSERT_TRUE(eventually([&] { return named(*audio_, "USB Mic").has_value(); }));
  Captured on_default, on_desk;
  auto following = capture_from(*audio_, audio_->default_input_device()->id, on_default);
  auto chosen = capture_from(*audio_, named(*audio_, "Desk Mic")->id, on_desk);
  ASSERT_TRUE(following.has_value()) << following.error();
  ASSERT_TRUE(chosen.has_value()) << chosen.error();
  ASSERT_TRUE((*following)->start().has_value());
  ASSERT_TRUE((*chosen)->start().has_value());
  ASSERT_TRUE(server_->set_default_source("usb").has_value());
  const std::vector<std::int16_t> chunk(1600, 1000);
  EXPECT_TRUE(eventually([&] { return server_->feed("usb", chunk) && on_default.size() > 0; }));
  EXPECT_EQ(on_desk.size(), 0u);
}

TEST_F(SoundServerAudio, AStreamOnAMicrophoneThatIsUnpluggedReportsAnError) {
  auto usb = server_->plug_microphone("usb", "USB Mic", 16000);
  ASSERT_TRUE(usb.has_value());
  ASSERT_TRUE(eventually([&] { return named(*audio_, "USB Mic").has_value(); }));
  Captured got;
  auto stream = capture_from(*audio_, named(*audio_, "USB Mic")->id, got);
  ASSERT_TRUE(stream.has_value()) << stream.error();
  ASSERT_TRUE((*stream)->start().has_value());
  ASSERT_TRUE(server_->unplug(*usb).has_value());
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(got.mutex);
    return !got.errors.empty();
  }));
  std::lock_guard lock(got.mutex);
  EXPECT_TRUE(got.errors[0].starts_with("The input stream ended unexpectedly")) << got.errors[0];
}

TEST_F(SoundServerAudio, PlaysAtTheVolumeUntilTheEndAndMutes) {
  // Records the speakers' monitor while a tone plays.
  const auto recorded = std::filesystem::path(std::getenv("HOME")) / "sound-server" / "monitor.raw";
  const std::string command = "PULSE_SERVER='" + server_->server_address() +
                              "' exec /usr/bin/parec -d speakers.monitor --format=float32le --rate=16000 --channels=1 "
                              "--raw '" + recorded.string() + "'";
  const pid_t recorder = ::fork();
  ASSERT_GE(recorder, 0);
  if (recorder == 0) {
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_TRUE(eventually([&] {
    auto outputs = server_->pactl("list short source-outputs");
    return outputs && !outputs->empty();
  })) << "parec records the monitor";
  std::vector<float> tone(48000 / 2);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<float>(0.8 * std::sin(2 * M_PI * 500.0 * double(i) / 48000));
  auto out = audio_->open_output_stream(audio_->default_output_device()->id);
  ASSERT_TRUE(out.has_value()) << out.error();
  const auto t0 = std::chrono::steady_clock::now();
  const auto played = (*out)->play(tone, 1, 48000, 0.5f);
  EXPECT_TRUE(played.has_value()) << played.error();
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 450ms) << "returns when the sound has played";
  std::this_thread::sleep_for(200ms);
  ::kill(recorder, SIGTERM);
  int status = 0;
  ::waitpid(recorder, &status, 0);
  std::ifstream in(recorded, std::ios::binary);
  std::vector<float> heard;
  float v = 0;
  while (in.read(reinterpret_cast<char*>(&v), sizeof v)) heard.push_back(v);
  float peak = 0;
  for (float s : heard) peak = std::max(peak, std::fabs(s));
  EXPECT_NEAR(peak, 0.4f, 0.05f) << heard.size() << " samples heard";

  ASSERT_TRUE(audio_->set_output_muted(true).has_value());
  EXPECT_NE(server_->pactl("get-sink-mute @DEFAULT_SINK@")->find("yes"), std::string::npos);
  ASSERT_TRUE(audio_->set_output_muted(false).has_value());
  EXPECT_NE(server_->pactl("get-sink-mute @DEFAULT_SINK@")->find("no"), std::string::npos);
}

float peak_of(std::span<const float> samples) {
  float peak = 0;
  for (float s : samples) peak = std::max(peak, std::fabs(s));
  return peak;
}

std::size_t loud_samples(const std::vector<float>& heard) {
  return static_cast<std::size_t>(std::count_if(heard.begin(), heard.end(), [](float v) { return std::fabs(v) > 0.05f; }));
}

// What was heard is read once the recorder has had time for the monitor's blocks.
TEST_F(SoundServerAudio, PlaybackQueuePlaysInTurnPausesAndStopsAtOnce) {
  const auto folder = std::filesystem::path(std::getenv("HOME")) / "sound-server";
  testing::MonitorRecording monitor(*server_, folder / "queue.raw");
  ASSERT_TRUE(monitor.started()) << "parec records the monitor";
  auto queue = audio_->open_playback_queue();
  ASSERT_TRUE(queue.has_value()) << queue.error();
  std::vector<float> tone(kPlaybackRate * 5);
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 440.0 * double(i) / kPlaybackRate));
  (*queue)->append(std::vector<float>(tone.begin(), tone.begin() + kPlaybackRate / 2));  // half a second
  (*queue)->append(tone);                                                                // then five
  EXPECT_EQ((*queue)->queued(), 2u);
  ASSERT_TRUE(eventually([&] { return (*queue)->queued() == 1; })) << "the first sound ends";
  (*queue)->set_paused(true);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ((*queue)->queued(), 1u) << "a paused sound stays queued";
  (*queue)->set_paused(false);
  std::this_thread::sleep_for(300ms);
  // More than four seconds of the second sound are still queued: the stop drops them.
  (*queue)->stop();
  EXPECT_EQ((*queue)->queued(), 0u);
  std::this_thread::sleep_for(4000ms);
  queue->reset();
  monitor.stop();
  const auto heard = monitor.heard();
  EXPECT_GT(peak_of(heard), 0.3f) << heard.size() << " samples heard";
  EXPECT_GT(loud_samples(heard), kPlaybackRate / 4) << "the sound was heard";
  EXPECT_LT(loud_samples(heard), kPlaybackRate * 3) << "and silenced by the stop, well before its end";
}

TEST_F(SoundServerAudio, PlaybackQueueWithoutDefaultSinkIsRefused) {
  ASSERT_TRUE(server_->pactl("unload-module module-null-sink").has_value());
  EXPECT_TRUE(eventually([&] { return !audio_->open_playback_queue().has_value(); }));
}

TEST_F(SoundServerAudio, TheServerIsChosenWhenItAnswersAndPortAudioOtherwise) {
  ::unsetenv("VIRETH_AUDIO");
  EXPECT_TRUE(named(*make_linux_audio(), "Desk Mic").has_value());
  ::setenv("VIRETH_AUDIO", "portaudio", 1);
  EXPECT_FALSE(named(*make_linux_audio(), "Desk Mic").has_value());
  ::unsetenv("VIRETH_AUDIO");
  const std::string address = server_->server_address();
  ::setenv("PULSE_SERVER", "unix:/nonexistent/native", 1);
  bool connected = true;
  auto none = make_sound_server_audio(&connected);
  EXPECT_FALSE(connected);
  EXPECT_TRUE(none->devices().error().starts_with("No sound server: ")) << none->devices().error();
  ::setenv("PULSE_SERVER", address.c_str(), 1);
}

// PortAudio's first initialisation makes ALSA probe every device it knows; none of its messages
// may reach the standard error.
TEST(PortAudioBackEnd, ListsAfreshWithoutAlsaMessages) {
  const auto log = std::filesystem::path(std::getenv("HOME")) / "stderr.txt";
  std::fflush(stderr);
  const int saved = ::dup(2);
  const int file = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(file, 2);
  auto audio = make_portaudio_audio();
  auto first = audio->devices();
  std::this_thread::sleep_for(1100ms);
  auto second = audio->devices();  // initialised again
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  ::close(file);
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_TRUE(second.has_value()) << second.error();
  ASSERT_EQ(first->size(), second->size());
  for (std::size_t i = 0; i < first->size(); ++i) {
    EXPECT_EQ((*first)[i].id, (*second)[i].id);
    EXPECT_EQ((*first)[i].name, (*second)[i].name);
  }
  std::ifstream in(log);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text.find("ALSA lib"), std::string::npos) << text;
}

}  // namespace
}  // namespace vireth::platform
