// WAVE files: sample conversion, the header after flushes and at the end, the reader on our own
// files and on foreign or broken ones.
#include "audio/audio_toolkit/wav.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/logging/log.h"

namespace vireth::audio {
namespace {

namespace fs = std::filesystem;

fs::path temp_dir() {
  fs::path dir = fs::temp_directory_path() / ("vireth-wav-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir;
}

std::vector<uint8_t> slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, &b[at], 4);
  return v;
}

void write_file(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(Wav, SampleConversion) {
  struct Case {
    float in;
    int16_t out;
  };
  const Case cases[] = {{1.0f, 32767},  {-1.0f, -32767}, {1.5f, 32767},   {-1.5f, -32768},
                        {0.5f, 16383},  {-0.5f, -16383}, {0.0f, 0},       {NAN, 0},
                        {INFINITY, 32767}, {-INFINITY, -32768}, {1e-5f, 0}};
  for (const auto& c : cases) EXPECT_EQ(float_to_pcm16(c.in), c.out) << c.in;
}

// The file holds exactly the 16-bit values of float_to_pcm16, whoever writes the file: values a
// rounding writer would move by one (0.5 gives 16383, not 16384) and those out of range.
TEST(Wav, TheFileHoldsTheConvertedSamplesExactly) {
  const std::vector<float> samples = {0.5f, -0.5f, 1.5f, -1.5f, NAN, 0.99999f, -1e-5f, 0.25f, 1.0f / 65534};
  for (const bool streamed : {false, true}) {
    SCOPED_TRACE(streamed ? "WavWriter" : "save_wav_file");
    const fs::path p = temp_dir() / "exact.wav";
    if (streamed) {
      auto writer = WavWriter::create(p);
      ASSERT_TRUE(writer) << writer.error();
      for (float s : samples) ASSERT_TRUE(writer->write_sample(s));
      ASSERT_TRUE(writer->finalize());
    } else {
      ASSERT_TRUE(save_wav_file(p, samples));
    }
    const auto bytes = slurp(p);
    ASSERT_EQ(bytes.size(), kWavHeaderBytes + 2 * samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
      int16_t v;
      std::memcpy(&v, &bytes[kWavHeaderBytes + 2 * i], 2);
      EXPECT_EQ(v, float_to_pcm16(samples[i])) << samples[i];
    }
  }
}

TEST(Wav, EmptyRecordingIsAHeaderOnly) {
  const fs::path p = temp_dir() / "empty.wav";
  ASSERT_TRUE(save_wav_file(p, {}));
  const auto bytes = slurp(p);
  ASSERT_EQ(bytes.size(), kWavHeaderBytes);
  EXPECT_EQ(std::memcmp(bytes.data(), "RIFF", 4), 0);
  EXPECT_EQ(u32_at(bytes, 4), 36u);
  EXPECT_EQ(u32_at(bytes, 24), 16000u);
  EXPECT_EQ(u32_at(bytes, 28), 32000u);
  EXPECT_EQ(u32_at(bytes, 40), 0u);
}

TEST(Wav, HundredFramesAndTheSavedLogLine) {
  const fs::path p = temp_dir() / "hundred.wav";
  std::vector<float> samples(48000);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = std::sin(0.01f * float(i)) * 0.5f;
  log::Capture capture;
  ASSERT_TRUE(save_wav_file(p, samples));
  EXPECT_TRUE(capture.contains(log::Level::debug, "vireth_app_lib::audio_toolkit::audio::utils",
                               "Saved WAV file: " + p.string()));
  const auto bytes = slurp(p);
  EXPECT_EQ(bytes.size(), 96044u);
  EXPECT_EQ(u32_at(bytes, 40), 96000u);
  EXPECT_EQ(u32_at(bytes, 4), 96036u);

  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto reader = open_wav_reader(p);
  ASSERT_TRUE(reader) << reader.error();
  EXPECT_EQ(reader->spec().channels, 1);
  EXPECT_EQ(reader->spec().sample_rate, 16000u);
  EXPECT_EQ(reader->spec().bits_per_sample, 16);
  EXPECT_EQ(reader->len(), 48000u);
  auto back = reader->read_all();
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), samples.size());
  for (size_t i = 0; i < samples.size(); i += 997) EXPECT_NEAR((*back)[i], samples[i], 1.0 / 16000);
}

TEST(Wav, FlushLeavesACompleteFileAndLaterSamplesLieBeyondIt) {
  const fs::path p = temp_dir() / "recovery.wav";
  auto writer = WavWriter::create(p);
  ASSERT_TRUE(writer) << writer.error();
  const std::vector<float> frame(480, 0.25f);
  for (int block = 1; block <= 40; ++block) {
    ASSERT_TRUE(writer->write_samples(frame));
    if (block % 33 == 0) {
      ASSERT_TRUE(writer->flush());
    }
  }
  // As after a crash: the file is read while the writer still holds unflushed samples.
  auto reader = open_wav_reader(p);
  ASSERT_TRUE(reader) << reader.error();
  EXPECT_EQ(reader->len(), 33u * 480);
  EXPECT_EQ(u32_at(slurp(p), 40), 33u * 480 * 2);
  ASSERT_TRUE(writer->finalize());
  EXPECT_FALSE(writer->is_open());
  EXPECT_EQ(u32_at(slurp(p), 40), 40u * 480 * 2);
  EXPECT_EQ(slurp(p).size(), kWavHeaderBytes + 40u * 480 * 2);
}

TEST(Wav, CreateInAMissingFolderFails) {
  EXPECT_FALSE(WavWriter::create(temp_dir() / "no-such-folder" / "x.wav"));
  EXPECT_FALSE(save_wav_file(temp_dir() / "no-such-folder" / "x.wav", std::vector<float>(10)));
}

TEST(Wav, ReaderRefusesBrokenAndForeignFiles) {
  std::vector<uint8_t> good;
  {
    const fs::path p = temp_dir() / "good.wav";
    ASSERT_TRUE(save_wav_file(p, std::vector<float>(16, 0.1f)));
    good = slurp(p);
  }
  auto with = [&](size_t at, const char* bytes, size_t n) {
    auto b = good;
    std::memcpy(&b[at], bytes, n);
    return b;
  };
  const uint8_t adpcm[2] = {2, 0};
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"empty", {}, "Invalid WAV file: unexpected end of file"},
      {"not riff", with(0, "RIFX", 4), "Invalid WAV file: no RIFF/WAVE header"},
      {"cut inside the format chunk", {good.begin(), good.begin() + 30}, "Invalid WAV file: unexpected end of file"},
      {"no data chunk", {good.begin(), good.begin() + 36}, "Invalid WAV file: no data chunk"},
      {"compressed", with(20, reinterpret_cast<const char*>(adpcm), 2), "Unsupported WAV format: tag 2, 16 bits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path p = temp_dir() / "bad.wav";
    write_file(p, c.bytes);
    auto r = open_wav_reader(p);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_FALSE(open_wav_reader(temp_dir() / "missing.wav"));
}

TEST(Wav, ReaderTakesFloatStereoWithExtraChunks) {
  // A 32-bit float stereo file with a LIST chunk before the data, as other programs write them.
  std::vector<uint8_t> b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  auto u16 = [&](uint16_t v) { b.push_back(v & 0xFF); b.push_back(v >> 8); };
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF); };
  b.insert(b.end(), {'f', 'm', 't', ' '});
  u32(16); u16(3); u16(2); u32(44100); u32(44100 * 8); u16(8); u16(32);
  b.insert(b.end(), {'L', 'I', 'S', 'T'});
  u32(3); b.insert(b.end(), {'a', 'b', 'c', 0});
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  const float values[4] = {0.5f, -0.25f, 1.0f, 0.0f};
  u32(sizeof values);
  const auto* raw = reinterpret_cast<const uint8_t*>(values);
  b.insert(b.end(), raw, raw + sizeof values);
  const fs::path p = temp_dir() / "float.wav";
  write_file(p, b);
  auto r = open_wav_reader(p);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->spec().channels, 2);
  EXPECT_EQ(r->spec().sample_format, WavSampleFormat::Float);
  EXPECT_EQ(r->frames(), 2u);
  auto samples = r->read_all();
  ASSERT_TRUE(samples);
  EXPECT_EQ(*samples, std::vector<float>(values, values + 4));
}

}  // namespace
}  // namespace vireth::audio
