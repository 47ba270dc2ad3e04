// The qwen3_asr encoder: chunk timing, the chunk layout of the features, the positional table and
// the encoder pass of a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "log_capture.h"
#include "qwen3_asr_test_util.h"

namespace transcribe::qwen3_asr::test {
namespace {

TEST(Qwen3AsrEncoder, TimingOfChunks) {
  QwenAsrHparams hp;
  hp.n_window = 50;
  const struct {
    int32_t frames, n_chunks, last_frames, per_chunk, last_chunk, padded, t_enc, whole;
  } cases[] = {
      {250, 3, 50, 13, 7, 39, 33, 32}, {100, 1, 100, 13, 13, 13, 13, 13}, {1, 1, 1, 13, 1, 13, 1, 1},
      {101, 2, 1, 13, 1, 26, 14, 13},  {0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const EncoderTiming t = compute_encoder_timing(c.frames, hp);
    EXPECT_EQ(t.chunk_frames, 100) << c.frames;
    EXPECT_EQ(t.n_chunks, c.n_chunks) << c.frames;
    EXPECT_EQ(t.last_chunk_frames, c.last_frames) << c.frames;
    EXPECT_EQ(t.per_chunk_aftercnn, c.per_chunk) << c.frames;
    EXPECT_EQ(t.last_chunk_aftercnn, c.last_chunk) << c.frames;
    EXPECT_EQ(t.padded_len, c.padded) << c.frames;
    EXPECT_EQ(t.t_enc, c.t_enc) << c.frames;
    EXPECT_EQ(t.whole_aftercnn, c.whole) << c.frames;
  }
  hp.n_window = 0;
  EXPECT_EQ(compute_encoder_timing(250, hp).n_chunks, 0);
}

TEST(Qwen3AsrEncoder, PacksChunksBinByBin) {
  QwenAsrHparams hp;
  hp.n_window = 2;  // chunks of 4 frames
  const int32_t mels = 2, frames = 6;
  std::vector<float> mel(static_cast<size_t>(mels * frames));
  for (int32_t j = 0; j < mels; ++j)
    for (int32_t f = 0; f < frames; ++f) mel[static_cast<size_t>(j * frames + f)] = static_cast<float>(10 * j + f + 1);
  std::vector<float> out;
  pack_mel_chunks(mel.data(), mels, frames, compute_encoder_timing(frames, hp), out);
  const std::vector<float> want = {1, 2, 3, 4, 11, 12, 13, 14, 5, 6, 0, 0, 15, 16, 0, 0};
  EXPECT_EQ(out, want);
}

TEST(Qwen3AsrEncoder, SinusoidTable) {
  const auto t = sinusoid_position_table(4, 3, 10000.0);
  ASSERT_EQ(t.size(), 12u);
  // inc = ln(10000) / 1: channel 1 runs at 1/10000 of channel 0.
  for (int p = 0; p < 3; ++p) {
    EXPECT_NEAR(t[static_cast<size_t>(p * 4 + 0)], std::sin(p), 1e-6) << p;
    EXPECT_NEAR(t[static_cast<size_t>(p * 4 + 1)], std::sin(p / 10000.0), 1e-6) << p;
    EXPECT_NEAR(t[static_cast<size_t>(p * 4 + 2)], std::cos(p), 1e-6) << p;
    EXPECT_NEAR(t[static_cast<size_t>(p * 4 + 3)], std::cos(p / 10000.0), 1e-6) << p;
  }
  for (const auto& [channels, positions] : {std::pair{5, 3}, std::pair{0, 3}, std::pair{4, 0}}) {
    const auto z = sinusoid_position_table(channels, positions, 10000.0);
    EXPECT_EQ(z.size(), static_cast<size_t>(std::max(channels, 0) * std::max(positions, 0)));
    EXPECT_TRUE(std::all_of(z.begin(), z.end(), [](float v) { return v == 0.0f; })) << channels;
  }
}

// The encoder pass of a run over 2.49 s of audio (250 frames): 33 vectors of the decoder's width,
// finite, the same with and without flash attention, and a graph refused for no frames.
TEST(Qwen3AsrEncoder, EncodesChunksOfARun) {
  const std::string path = write_fixture({}, "encoder");
  const auto audio = tone(2.49);
  std::vector<float> outputs[2];
  for (int flash = 0; flash < 2; ++flash) {
    Loaded l;
    load(path, l);
    ASSERT_EQ(l.status, TRANSCRIBE_OK);
    QwenAsrSession& s = qs(l);
    s.enc_flash = flash != 0;
    int n_mels = 0, n_frames = 0;
    ASSERT_EQ(qm(l).frontend->compute(audio.data(), audio.size(), s.mel, n_mels, n_frames, 1), TRANSCRIBE_OK);
    ASSERT_EQ(n_frames, 250);
    int32_t t_enc = 0;
    ASSERT_EQ(encode_utterance(s, n_mels, n_frames, t_enc), TRANSCRIBE_OK);
    EXPECT_EQ(t_enc, 33);
    ASSERT_EQ(s.enc_host.size(), 33u * 16u);
    EXPECT_TRUE(std::all_of(s.enc_host.begin(), s.enc_host.end(), [](float v) { return std::isfinite(v); }));
    outputs[flash] = s.enc_host;
    if (flash == 0) {
      transcribe::test::LogCapture logs;
      EXPECT_EQ(encode_utterance(s, n_mels, 0, t_enc), TRANSCRIBE_ERR_GGUF_LOAD);
      EXPECT_TRUE(logs.contains("qwen3_asr run: encoder timing is degenerate (n_mel_frames=0)"));
    }
  }
  for (size_t i = 0; i < outputs[0].size(); ++i) ASSERT_NEAR(outputs[0][i], outputs[1][i], 2e-3) << i;
}

}  // namespace
}  // namespace transcribe::qwen3_asr::test
