// Tests of reading stored recordings back as float samples.
#include <cstring>

#include "audio/audio_toolkit/wav.h"
#include "models/model_manager/recording_file.h"
#include "models/model_manager/tests/fixture.h"
#include "test_fixtures.h"

namespace vireth::model {
namespace {

// A canonical WAV file: PCM (format 1) or float (3), the given channels and bits, and raw data.
std::string wav(std::uint16_t format, std::uint16_t channels, std::uint16_t bits, const std::string& data) {
  std::string out;
  auto u32 = [&](std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); };
  out += "RIFF";
  u32(static_cast<std::uint32_t>(36 + data.size()));
  out += "WAVEfmt ";
  u32(16);
  u16(format);
  u16(channels);
  u32(16000);
  u32(16000u * channels * bits / 8);
  u16(static_cast<std::uint16_t>(channels * bits / 8));
  u16(bits);
  out += "data";
  u32(static_cast<std::uint32_t>(data.size()));
  return out + data;
}

std::string pcm16(std::initializer_list<std::int16_t> samples) {
  std::string s;
  for (auto v : samples) s.append(reinterpret_cast<const char*>(&v), 2);
  return s;
}

TEST(RecordingFile, SixteenBitSamplesOverThirtyTwoSevenSixtySeven) {
  const auto dir = testing::scratch_dir();
  testing::write_file(dir / "mono.wav", wav(1, 1, 16, pcm16({0, 32767, -32768})));
  const auto mono = read_wav_samples(dir / "mono.wav");
  ASSERT_TRUE(mono) << mono.error();
  EXPECT_EQ(*mono, (std::vector<float>{0.0f, 1.0f, -32768.0f / 32767.0f}));
  testing::write_file(dir / "stereo.wav", wav(1, 2, 16, pcm16({1, -1, 2, -2})));
  EXPECT_EQ(read_wav_samples(dir / "stereo.wav")->size(), 4u);
  testing::write_file(dir / "empty.wav", wav(1, 1, 16, ""));
  EXPECT_TRUE(read_wav_samples(dir / "empty.wav")->empty());
  testing::write_file(dir / "float.wav", wav(3, 1, 32, std::string(8, '\0')));
  EXPECT_FALSE(read_wav_samples(dir / "float.wav"));
  testing::write_file(dir / "wide.wav", wav(1, 1, 24, std::string(6, '\0')));
  EXPECT_FALSE(read_wav_samples(dir / "wide.wav"));
  EXPECT_FALSE(read_wav_samples(dir / "missing.wav"));
}

// A file that ends before its data chunk does is refused with both sizes, never read in part.
TEST(RecordingFile, AFileCutShortIsAnErrorWithBothSizes) {
  const auto dir = testing::scratch_dir();
  const std::string whole = wav(1, 1, 16, pcm16({100, 200, 300}));  // 44 header bytes and 6 of data
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;  // empty: read
  };
  const std::vector<Case> cases = {
      {"whole", whole, ""},
      {"cut after a sample", whole.substr(0, 48), "Invalid WAV file: the data chunk claims 6 bytes but the file holds 4"},
      {"cut inside a sample", whole.substr(0, 49), "Invalid WAV file: the data chunk claims 6 bytes but the file holds 5"},
      {"no sample left", whole.substr(0, 44), "Invalid WAV file: the data chunk claims 6 bytes but the file holds 0"},
      {"a data chunk of an odd size", wav(1, 1, 16, std::string(5, '\1')),
       "Invalid WAV file: the data chunk of 5 bytes ends inside a sample"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::write_file(dir / "cut.wav", c.bytes);
    const auto samples = read_wav_samples(dir / "cut.wav");
    if (c.error.empty()) {
      ASSERT_TRUE(samples) << samples.error();
      EXPECT_EQ(samples->size(), 3u);
    } else {
      ASSERT_FALSE(samples) << samples->size() << " samples";
      EXPECT_EQ(samples.error(), c.error);
    }
  }
}

// A FIFO is refused at once, without waiting for a writer; so is a folder.
TEST(RecordingFile, WhatIsNotARegularFileIsRefused) {
  const auto dir = testing::scratch_dir();
  std::expected<std::vector<float>, std::string> fifo;
  EXPECT_TRUE(test_fixtures::returns_without_a_writer(dir / "fifo.wav", [&](const std::string& path) {
    fifo = read_wav_samples(path);
  })) << "the read waited for a writer";
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error(), "not a regular file");
  std::filesystem::create_directories(dir / "folder.wav");
  const auto folder = read_wav_samples(dir / "folder.wav");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "not a regular file");
}

}  // namespace
}  // namespace vireth::model
