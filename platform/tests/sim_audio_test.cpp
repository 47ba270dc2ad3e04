// Tests of the simulated audio system: scripted failures, queued microphone samples in the
// stream's format, the zeros after them, a hushed microphone, silence, unplugging, output and
// mute.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/sim.h"
#include "test_fixtures.h"

namespace vireth::platform {
namespace {

using namespace std::chrono_literals;

SimAudioDevice mic(std::uint32_t id, SampleFormat format, std::uint16_t channels = 1) {
  SimAudioDevice d;
  d.id = id;
  d.name = "Mic " + std::to_string(id);
  d.input_channels = channels;
  d.default_config = StreamConfig{16000, channels, format, std::nullopt};
  d.ranges = std::vector<ConfigRange>{};
  d.block_frames = 4;
  return d;
}

struct Collected {
  std::mutex mutex;
  std::vector<std::vector<std::uint8_t>> blocks;
  std::vector<std::string> errors;
};

std::unique_ptr<InputStream> open(SimAudio& audio, std::uint32_t id, const StreamConfig& config, Collected& out) {
  const auto bytes = sample_format_bytes(config.format);
  auto stream = audio.build_input_stream(
      id, config,
      [&out, bytes](const InputBlock& b) {
        std::lock_guard lock(out.mutex);
        const auto* p = static_cast<const std::uint8_t*>(b.data);
        out.blocks.emplace_back(p, p + b.samples * bytes);
      },
      [&out](std::string_view e) {
        std::lock_guard lock(out.mutex);
        out.errors.emplace_back(e);
      });
  EXPECT_TRUE(stream.has_value());
  EXPECT_TRUE((*stream)->start().has_value());
  return std::move(*stream);
}

TEST(SimAudio, ScriptedFailuresAreReported) {
  SimAudio audio;
  auto d = mic(1, SampleFormat::F32);
  d.start_error = "Permission denied";
  d.ranges.reset();
  d.default_config.reset();
  audio.add_device(d);
  EXPECT_EQ(audio.default_input_config(1).error(), "The device has no default input configuration");
  EXPECT_EQ(audio.supported_input_configs(1).error(), "Enumeration not supported");
  EXPECT_EQ(audio.config_queries(1), 2u);
  auto stream = audio.build_input_stream(1, {16000, 1, SampleFormat::F32, {}}, [](const InputBlock&) {},
                                         [](std::string_view) {});
  ASSERT_TRUE(stream.has_value());
  EXPECT_EQ((*stream)->start().error(), "Permission denied");
  EXPECT_EQ(audio.default_input_device().error(), "No default input device");
  audio.set_list_error("list failed");
  EXPECT_EQ(audio.devices().error(), "list failed");
}

TEST(SimAudio, MicrophoneDeliversQueuedSamplesInTheStreamFormat) {
  SimAudio audio;
  audio.set_speed(0);
  audio.add_device(mic(2, SampleFormat::I16, 2));
  audio.play_into(2, {0.5f, -1.0f, 0.0f, 1.0f});
  Collected got;
  auto stream = open(audio, 2, {16000, 2, SampleFormat::I16, {}}, got);
  ASSERT_TRUE(audio.wait_until_played(2, 2s));
  ASSERT_TRUE(audio.wait_for_blocks(2, 1, 2s));
  std::lock_guard lock(got.mutex);
  ASSERT_FALSE(got.blocks.empty());
  std::int16_t first[8];
  std::memcpy(first, got.blocks[0].data(), sizeof first);
  EXPECT_EQ(first[0], 16384);
  EXPECT_EQ(first[1], 16384);
  EXPECT_EQ(first[2], -32767);
  EXPECT_EQ(first[7], 32767);
}

// A paced stream's blocks stay one period apart when the queue runs dry: at four times real
// time with one-second blocks the first block of zeros follows the last queued one a quarter of
// a second later, not that plus a real-time second. The recorder's stop waits for that block.
TEST(SimAudio, MicrophoneGoesOnWithZerosOnePeriodAfterTheQueue) {
  SimAudio audio;
  audio.set_speed(4);
  auto d = mic(4, SampleFormat::F32);
  d.block_frames = 16000;
  audio.add_device(d);
  audio.play_into(4, std::vector<float>(16000, 0.25f));
  Collected got;
  auto stream = open(audio, 4, *d.default_config, got);
  ASSERT_TRUE(audio.wait_until_played(4, 2s));
  ASSERT_TRUE(audio.wait_for_blocks(4, 2, 750ms));
  std::lock_guard lock(got.mutex);
  ASSERT_GE(got.blocks.size(), 2u);
  float first, second;
  std::memcpy(&first, got.blocks[0].data(), sizeof first);
  std::memcpy(&second, got.blocks[1].data(), sizeof second);
  EXPECT_EQ(first, 0.25f);
  EXPECT_EQ(second, 0.0f);
}

// A microphone with a hum hears its tone whenever nothing is queued: 440 Hz at the given peak,
// 44 cycles in a tenth of a second.
TEST(SimAudio, AHummingMicrophoneHearsItsToneBetweenQueuedSamples) {
  SimAudio audio;
  audio.set_speed(0);
  auto d = mic(6, SampleFormat::F32);
  d.block_frames = 1600;
  d.hum = 0.5f;
  audio.add_device(d);
  Collected got;
  auto stream = open(audio, 6, *d.default_config, got);
  ASSERT_TRUE(audio.wait_for_blocks(6, 1, 3s));
  std::lock_guard lock(got.mutex);
  ASSERT_FALSE(got.blocks.empty());
  std::vector<float> tone(1600);
  std::memcpy(tone.data(), got.blocks[0].data(), tone.size() * sizeof(float));
  EXPECT_FLOAT_EQ(tone[0], 0.0f);
  EXPECT_NEAR(*std::max_element(tone.begin(), tone.end()), 0.5f, 1e-3f);
  EXPECT_NEAR(*std::min_element(tone.begin(), tone.end()), -0.5f, 1e-3f);
  std::size_t rising = 0;  // upward zero crossings: one per cycle
  for (std::size_t i = 1; i < tone.size(); ++i) rising += tone[i - 1] < 0.0f && tone[i] >= 0.0f;
  EXPECT_NEAR(static_cast<double>(rising), 44.0, 1.0);
}

// A hushed microphone goes on calling back at its pace, so a stream waiting for its next block
// gets it, but its blocks hold no samples; what is queued meanwhile waits for the hush to end.
TEST(SimAudio, AHushedMicrophoneCallsBackWithEmptyBlocksAndKeepsItsQueue) {
  SimAudio audio;
  audio.add_device(mic(5, SampleFormat::F32));
  audio.set_hushed(5, true);
  audio.play_into(5, std::vector<float>(4, 0.5f));
  Collected got;
  auto stream = open(audio, 5, {16000, 1, SampleFormat::F32, {}}, got);
  ASSERT_TRUE(audio.wait_for_blocks(5, 3, 2s));
  EXPECT_FALSE(audio.wait_until_played(5, 20ms));
  audio.set_hushed(5, false);
  ASSERT_TRUE(audio.wait_until_played(5, 2s));
  std::lock_guard lock(got.mutex);
  // Every block of the hush was empty; the first one after it carries the queue.
  std::size_t hushed_blocks = 0;
  while (hushed_blocks < got.blocks.size() && got.blocks[hushed_blocks].empty()) ++hushed_blocks;
  ASSERT_GE(hushed_blocks, 3u);
  ASSERT_LT(hushed_blocks, got.blocks.size());
  const auto& heard = got.blocks[hushed_blocks];
  ASSERT_EQ(heard.size(), 4 * sizeof(float));
  float first;
  std::memcpy(&first, heard.data(), sizeof first);
  EXPECT_EQ(first, 0.5f);
}

TEST(SimAudio, SilentAndUnpluggedDevicesStopDelivering) {
  SimAudio audio;
  audio.add_device(mic(3, SampleFormat::F32));
  Collected got;
  auto stream = open(audio, 3, {16000, 1, SampleFormat::F32, {}}, got);
  ASSERT_TRUE(audio.wait_for_blocks(3, 2, 2s));
  audio.set_silent(3, true);
  std::this_thread::sleep_for(20ms);
  std::size_t before;
  {
    std::lock_guard lock(got.mutex);
    before = got.blocks.size();
  }
  std::this_thread::sleep_for(30ms);
  {
    std::lock_guard lock(got.mutex);
    EXPECT_EQ(got.blocks.size(), before);
  }
  audio.unplug(3);
  // The lock is let go between looks: the stream's error callback takes it to report.
  for (const auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
    {
      std::lock_guard lock(got.mutex);
      if (!got.errors.empty()) break;
    }
    std::this_thread::sleep_for(5ms);
  }
  std::lock_guard lock(got.mutex);
  ASSERT_EQ(got.errors.size(), 1u);
  EXPECT_EQ(got.errors[0], "The requested device is no longer available");
  EXPECT_TRUE(audio.devices()->empty());
}

TEST(SimAudio, OutputAndMuteAreRecorded) {
  SimAudio audio;
  audio.set_speed(0);
  SimAudioDevice out;
  out.id = 9;
  out.name = "Speakers";
  out.input_channels = 0;
  out.output_channels = 2;
  audio.add_device(out);
  audio.add_device(mic(1, SampleFormat::F32));
  EXPECT_FALSE(audio.open_output_stream(1).has_value());
  auto stream = audio.open_output_stream(9);
  ASSERT_TRUE(stream.has_value());
  std::vector<float> sound(200, 0.1f);
  EXPECT_TRUE((*stream)->play(sound, 2, 44100, 0.5f).has_value());
  ASSERT_EQ(audio.played().size(), 1u);
  EXPECT_EQ(audio.played()[0].samples, 200u);
  EXPECT_FLOAT_EQ(audio.played()[0].volume, 0.5f);
  audio.set_mute_error("no server");
  EXPECT_FALSE(audio.set_output_muted(true).has_value());
  audio.set_mute_error(std::nullopt);
  EXPECT_TRUE(audio.set_output_muted(false).has_value());
  EXPECT_EQ(audio.mute_calls(), (std::vector<bool>{true, false}));
}

TEST(SimAudio, MicrophonePlaysAWavFileFasterThanRealTime) {
  auto wav = sim_read_wav_mono(test_fixtures::source_dir() / "resources" / "pop_start.wav");
  ASSERT_TRUE(wav.has_value()) << wav.error();
  const auto [samples, rate] = *wav;
  EXPECT_EQ(rate, 22050u);
  ASSERT_GT(samples.size(), 1000u);
  EXPECT_FALSE(sim_read_wav_mono("/nonexistent.wav").has_value());

  SimAudio audio;
  audio.set_speed(8);
  auto d = mic(5, SampleFormat::F32);
  d.default_config->sample_rate = rate;
  d.block_frames = 441;
  audio.add_device(d);
  audio.play_into(5, samples);
  Collected got;
  const auto t0 = std::chrono::steady_clock::now();
  auto stream = open(audio, 5, *d.default_config, got);
  ASSERT_TRUE(audio.wait_until_played(5, 5s));
  const double seconds = double(samples.size()) / rate;
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), seconds);
  std::lock_guard lock(got.mutex);
  std::vector<float> heard;
  for (const auto& b : got.blocks) {
    const auto* f = reinterpret_cast<const float*>(b.data());
    heard.insert(heard.end(), f, f + b.size() / sizeof(float));
  }
  ASSERT_GE(heard.size(), samples.size());
  EXPECT_TRUE(std::equal(samples.begin(), samples.end(), heard.begin()));
}

TEST(SampleFormats, NamesAndSizes) {
  EXPECT_EQ(sample_format_name(SampleFormat::I24), "I24");
  EXPECT_EQ(sample_format_name(SampleFormat::F64), "F64");
  EXPECT_EQ(sample_format_bytes(SampleFormat::I24), 3u);
  EXPECT_EQ(sample_format_bytes(SampleFormat::U8), 1u);
}

}  // namespace
}  // namespace vireth::platform
