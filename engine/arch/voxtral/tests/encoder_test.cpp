// The voxtral encoder: the chunk geometry, the frame-major chunk layout, the encoding phase of a
// run, and the graph builders' refusals.
#include <gtest/gtest.h>

#include <cmath>

#include "fixture_edits.h"
#include "log_capture.h"
#include "voxtral_test_util.h"

namespace transcribe::voxtral::test {
namespace {

using transcribe::test::LogCapture;
using E = fixtures::Edits<VoxtralSpec>;

TEST(VoxtralEncoder, ChunkGeometry) {
  VoxtralHparams hp;
  hp.sample_rate = 16000;
  hp.hop_length = 160;
  hp.max_source_positions = 1500;
  hp.downsample_factor = 4;
  const struct {
    int chunk_length, n_samples, nb_max_frames, hop, positions;
    int R, Fc, Nc;
  } cases[] = {
      {30, 480000, 3000, 160, 1500, 480000, 3000, 375},  // the usual files
      {0, 0, 0, 160, 1500, 480000, 3000, 375},           // nothing set: 30 s, R / hop frames
      {10, 0, 0, 160, 1500, 160000, 1000, 375},
      {10, 32000, 0, 160, 1500, 32000, 200, 375},
      {0, 0, 0, 0, 1500, 480000, 0, 375},
      {0, 0, 0, 160, 0, 480000, 3000, 0},
  };
  for (const auto& c : cases) {
    hp.chunk_length = c.chunk_length;
    hp.n_samples = c.n_samples;
    hp.nb_max_frames = c.nb_max_frames;
    hp.hop_length = c.hop;
    hp.max_source_positions = c.positions;
    const ChunkGeometry g = chunk_geometry(hp);
    EXPECT_EQ(g.samples, c.R) << c.chunk_length << " " << c.n_samples;
    EXPECT_EQ(g.frames, c.Fc) << c.chunk_length << " " << c.n_samples;
    EXPECT_EQ(g.tokens, c.Nc) << c.positions;
  }
  const ChunkGeometry usual{480000, 3000, 375};
  const struct {
    double seconds;
    int32_t K;
  } lengths[] = {{10.0, 1}, {30.0, 1}, {30.5, 2}, {60.0, 2}, {0.001, 1}};
  for (const auto& l : lengths)
    EXPECT_EQ(chunk_count(static_cast<int32_t>(l.seconds * 16000), usual), l.K) << l.seconds;
}

TEST(VoxtralEncoder, ChunksAreFrameMajor) {
  const int32_t bins = 2, frames = 5;
  std::vector<float> mel(bins * frames);
  for (int32_t b = 0; b < bins; ++b)
    for (int32_t f = 0; f < frames; ++f) mel[static_cast<size_t>(b * frames + f)] = static_cast<float>(10 * b + f);
  std::vector<float> out;
  append_chunk(mel.data(), bins, frames, 1, 2, out);
  append_chunk(mel.data(), bins, frames, 0, 2, out);
  EXPECT_EQ(out, (std::vector<float>{2, 12, 3, 13, 0, 10, 1, 11}));
}

// A short utterance is padded to one chunk and gives the chunk's two embeddings; one sample past a
// chunk gives a second chunk. Flash and plain attention agree.
TEST(VoxtralEncoder, EncodesWholeChunks) {
  const std::string path = write_fixture({}, "encoder");
  const struct {
    int32_t samples, n_audio;
  } cases[] = {{1600, 2}, {2560, 2}, {2561, 4}, {7000, 6}};
  for (const auto& c : cases) {
    std::vector<float> outputs[2];
    for (int flash = 0; flash < 2; ++flash) {
      Loaded l;
      load(path, l);
      ASSERT_EQ(l.status, TRANSCRIBE_OK);
      VoxtralSession& s = vs(l);
      s.enc_flash = flash != 0;
      const auto audio = tone(c.samples / 16000.0);
      int32_t n_audio = 0;
      ASSERT_EQ(encode_utterance(s, audio.data(), static_cast<int32_t>(audio.size()), n_audio), TRANSCRIBE_OK);
      EXPECT_EQ(n_audio, c.n_audio) << c.samples;
      ASSERT_EQ(s.enc_host.size(), static_cast<size_t>(c.n_audio) * 16u);
      EXPECT_TRUE(std::all_of(s.enc_host.begin(), s.enc_host.end(), [](float v) { return std::isfinite(v); }));
      outputs[flash] = s.enc_host;
    }
    for (size_t i = 0; i < outputs[0].size(); ++i) ASSERT_NEAR(outputs[0][i], outputs[1][i], 2e-3) << i;
  }
}

// Chunks whose frame count the encoder cannot take, and a front end with too few bins, fail every
// run with status 4 and their message.
TEST(VoxtralEncoder, RefusesChunksAndFeaturesItCannotTake) {
  const E::Edit no_chunk = [](VoxtralSpec& s) { s.chunk_samples = s.chunk_frames = s.chunk_length = 0; };
  const struct {
    const char* what;
    E::Edit edit;
    std::string message;
  } cases[] = {
      {"30 s chunks", no_chunk,
       "voxtral encoder: T_enc=1500 != max_source_positions=8 (mel must be padded to 16 frames)"},
      {"odd frames", E::set<uint32_t>("stt.frontend.nb_max_frames", 15),
       "voxtral encoder: invalid n_mel_frames=15 (must be positive even)"},
      {"fewer bins", E::set<uint32_t>("stt.frontend.num_mels", 64), "voxtral run: mel bins 64 != 128"},
  };
  const auto audio = tone(0.1);
  for (const auto& c : cases) {
    VoxtralSpec spec = scripted();
    c.edit(spec);
    Loaded l;
    load(write_fixture(spec, "refused"), l);
    ASSERT_EQ(l.status, TRANSCRIBE_OK) << c.what;
    LogCapture logs;
    EXPECT_EQ(run(l.session, audio.data(), static_cast<int32_t>(audio.size()), nullptr), TRANSCRIBE_ERR_GGUF_LOAD)
        << c.what;
    EXPECT_TRUE(logs.contains(c.message)) << c.what << ": " << (logs.lines().empty() ? "" : logs.lines().back().text);
    EXPECT_EQ(vs(l).has_result, 0) << c.what;
  }
}

TEST(VoxtralEncoder, BatchedGraphNeedsFlash) {
  Loaded l;
  load(write_fixture({}, "batched-graph"), l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  VoxtralSession& s = vs(l);
  ASSERT_TRUE(new_compute_ctx(s, 16 * kMiB));
  LogCapture logs;
  EXPECT_EQ(build_encoder_graph_batched(s.compute_ctx, vm(l).weights, vm(l).hparams, 16, 3, false).graph, nullptr);
  EXPECT_TRUE(logs.contains("voxtral encoder(batched): invalid arg (n_mel_frames=16, n_chunks=3, use_flash=0)"));
  EXPECT_EQ(build_encoder_graph_batched(s.compute_ctx, vm(l).weights, vm(l).hparams, 18, 3, true).graph, nullptr);
  EXPECT_TRUE(logs.contains("voxtral encoder(batched): T_enc=9 != max_source_positions=8"));
  EXPECT_NE(build_encoder_graph_batched(s.compute_ctx, vm(l).weights, vm(l).hparams, 16, 3, true).graph, nullptr);
}

}  // namespace
}  // namespace transcribe::voxtral::test
