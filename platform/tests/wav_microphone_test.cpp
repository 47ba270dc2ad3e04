// The test microphone of VIRETH_TEST_MICROPHONE: the only input device, the file's samples from
// its start at every stream and silence after them, in 30 ms blocks; the real back end's outputs.
#include <sndfile.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include <gtest/gtest.h>

#include "platform/linux_audio.h"
#include "platform/sim_audio.h"

namespace vireth::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A 16 kHz mono 16-bit file of `n` samples counting up in steps of 1/32768 from `first`.
fs::path ramp_wav(const std::string& name, int n, int first = 1) {
  const auto path = fs::path(::testing::TempDir()) / name;
  SF_INFO info{};
  info.samplerate = 16000;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  EXPECT_NE(f, nullptr);
  std::vector<short> samples(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) samples[static_cast<std::size_t>(i)] = static_cast<short>(i + first);
  sf_write_short(f, samples.data(), n);
  sf_close(f);
  return path;
}

std::unique_ptr<Audio> with_speaker(const fs::path& wav) {
  auto outputs = std::make_unique<SimAudio>();
  SimAudioDevice speaker;
  speaker.id = 7;
  speaker.name = "Desk Speaker";
  speaker.input_channels = 0;
  speaker.output_channels = 2;
  outputs->add_device(speaker);
  outputs->set_default_output(7);
  return make_wav_microphone_audio(wav, std::move(outputs));
}

// Collects what a stream delivers until `wanted` samples have arrived.
struct CollectedSamples {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<float> samples;
  std::vector<std::size_t> blocks;
  bool wait_for(std::size_t wanted) {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, 10s, [&] { return samples.size() >= wanted; });
  }
};

std::unique_ptr<InputStream> open(Audio& audio, CollectedSamples& got) {
  const auto device = audio.default_input_device();
  EXPECT_TRUE(device.has_value());
  const auto config = audio.default_input_config(device->id);
  EXPECT_TRUE(config.has_value());
  auto stream = audio.build_input_stream(
      device->id, *config,
      [&got](const InputBlock& block) {
        std::lock_guard lock(got.mutex);
        const auto* data = static_cast<const float*>(block.data);
        got.samples.insert(got.samples.end(), data, data + block.samples);
        got.blocks.push_back(block.samples);
        got.arrived.notify_all();
      },
      [](std::string_view) {});
  EXPECT_TRUE(stream.has_value()) << (stream ? "" : stream.error());
  EXPECT_TRUE((*stream)->start().has_value());
  return std::move(*stream);
}

TEST(WavMicrophone, PlaysTheFileFromItsStartAtEveryStreamThenSilence) {
  auto audio = with_speaker(ramp_wav("ramp.wav", 1000));
  const auto device = audio->default_input_device();
  ASSERT_TRUE(device.has_value());
  EXPECT_EQ(device->name, "Test Microphone");
  const auto config = audio->default_input_config(device->id);
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(*config, (StreamConfig{16000, 1, SampleFormat::F32, std::nullopt}));

  for (int run = 0; run < 2; ++run) {
    CollectedSamples got;
    auto stream = open(*audio, got);
    ASSERT_TRUE(got.wait_for(1440));
    stream.reset();
    std::lock_guard lock(got.mutex);
    EXPECT_EQ(got.blocks.front(), 480u) << "30 ms at 16 kHz";
    for (std::size_t i = 0; i < 1000; ++i) ASSERT_FLOAT_EQ(got.samples[i], static_cast<float>(i + 1) / 32768.0f) << i;
    for (std::size_t i = 1000; i < 1440; ++i) ASSERT_EQ(got.samples[i], 0.0f) << i;
  }

  // Another rate than the file's is refused; the microphone is the only input.
  const auto wrong = audio->build_input_stream(device->id, StreamConfig{48000, 1, SampleFormat::F32, std::nullopt},
                                               [](const InputBlock&) {}, [](std::string_view) {});
  EXPECT_FALSE(wrong.has_value());
  const auto all = audio->devices();
  ASSERT_TRUE(all.has_value());
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[1].name, "Desk Speaker");
  EXPECT_EQ((*all)[1].input_channels, 0);
  EXPECT_EQ(audio->default_output_device()->id, 7u);
}

// A test gives each recording its own words by writing the file again between them.
TEST(WavMicrophone, EachStreamPlaysTheFileAsItIsWhenTheStreamStarts) {
  const auto path = ramp_wav("replaced.wav", 600);
  auto audio = with_speaker(path);
  for (const int first : {1, 5000}) {
    ramp_wav("replaced.wav", 600, first);
    CollectedSamples got;
    auto stream = open(*audio, got);
    ASSERT_TRUE(got.wait_for(960));
    stream.reset();
    std::lock_guard lock(got.mutex);
    for (std::size_t i = 0; i < 600; ++i)
      ASSERT_FLOAT_EQ(got.samples[i], static_cast<float>(static_cast<int>(i) + first) / 32768.0f) << first << " " << i;
    for (std::size_t i = 600; i < 960; ++i) ASSERT_EQ(got.samples[i], 0.0f) << i;
  }
  // A file gone since the start fails the stream with the reason.
  fs::remove(path);
  const auto device = audio->default_input_device();
  const auto gone = audio->build_input_stream(device->id, StreamConfig{16000, 1, SampleFormat::F32, std::nullopt},
                                              [](const InputBlock&) {}, [](std::string_view) {});
  ASSERT_FALSE(gone.has_value());
  EXPECT_TRUE(gone.error().starts_with("test microphone: cannot read " + path.string())) << gone.error();
}

TEST(WavMicrophone, AnUnreadableFileFailsEveryInputWithTheReason) {
  const auto missing = fs::path(::testing::TempDir()) / "absent.wav";
  auto audio = with_speaker(missing);
  const auto device = audio->default_input_device();
  ASSERT_TRUE(device.has_value());
  const auto config = audio->default_input_config(device->id);
  ASSERT_FALSE(config.has_value());
  EXPECT_TRUE(config.error().starts_with("test microphone: cannot read " + missing.string())) << config.error();
  EXPECT_FALSE(audio->build_input_stream(device->id, StreamConfig{16000, 1, SampleFormat::F32, std::nullopt},
                                         [](const InputBlock&) {}, [](std::string_view) {})
                   .has_value());
}

}  // namespace
}  // namespace vireth::platform
