// Tests of reading stored recordings back as float samples.
#include <cstring>

#include "audio_toolkit/wav.h"
#include "managers/model/recording_file.h"
#include "managers/model/tests/fixture.h"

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

}  // namespace
}  // namespace vireth::model
