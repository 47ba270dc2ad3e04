// Numerical truth of the sensevoice front end, encoder and CTC head against the PyTorch reference
// (engine/core/tests/reference/sensevoice.py) on the same seeded weights, the run's tokens against
// the reference's greedy path, the padded batch against single runs, and the builder's checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "decode.h"
#include "encode.h"
#include "log_capture.h"
#include "reference_io.h"
#include "row.h"
#include "sensevoice_test_util.h"

namespace transcribe::sensevoice::test {
namespace {

using fixtures::SenseVoiceSpec;
using transcribe::test::RefArrays;

float max_abs_diff(const std::vector<float>& a, const std::vector<float>& b) {
  EXPECT_EQ(a.size(), b.size());
  float m = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) m = std::max(m, std::fabs(a[i] - b[i]));
  return m;
}

std::vector<float> read(const vt::Tensor* t) {
  std::vector<float> v(static_cast<size_t>(vt::nelements(t)));
  vt::backend_tensor_get(t, v.data(), 0, v.size() * sizeof(float));
  return v;
}

// The greedy CTC path of [frames, V] log-probabilities: argmax per frame (lowest id on ties),
// repeats and blanks dropped.
std::vector<int32_t> greedy_path(const std::vector<float>& lp, size_t V) {
  std::vector<int32_t> out;
  int32_t prev = -1;
  for (size_t t = 0; t * V < lp.size(); ++t) {
    const auto row = lp.begin() + static_cast<ptrdiff_t>(t * V);
    const auto best = static_cast<int32_t>(std::max_element(row, row + static_cast<ptrdiff_t>(V)) - row);
    if (best != prev && best != 0) out.push_back(best);
    prev = best;
  }
  return out;
}

TEST(SenseVoiceReference, EncoderAndCtcMatchPyTorch) {
  const struct {
    const char* what;
    void (*edit)(SenseVoiceSpec&);
    const char* language;
    uint32_t itn;
    float enc_tol, lp_tol;
  } cases[] = {
      {"plain", [](SenseVoiceSpec&) {}, "auto", 0, 2e-5f, 2e-5f},
      {"japanese with itn, kernel 3, one tp block",
       [](SenseVoiceSpec& s) {
         s.kernel = 3;
         s.tp_blocks = 1;
       },
       "ja", 2, 2e-5f, 2e-5f},
      {"one head, no tp blocks, samples not upscaled",
       [](SenseVoiceSpec& s) {
         s.n_heads = 1;
         s.tp_blocks = 0;
         s.edit_keys = [](vt::gguf::Writer& w) { w.set<bool>("stt.frontend.upscale_samples", false); };
       },
       "ko", 1, 2e-5f, 2e-5f},
      // The reference reads the rounded half weights; products are accumulated in single precision.
      {"half weights",
       [](SenseVoiceSpec& s) {
         s.weight_type = vt::Type::F16;
         s.fsmn_type = vt::Type::F16;
       },
       "en", 0, 2e-5f, 2e-5f},
  };
  const auto audio = tone(0.9, 330.0, 3);
  for (const auto& c : cases) {
    SenseVoiceSpec spec;
    c.edit(spec);
    const std::string path = write_fixture(spec, std::string("ref_") + std::to_string(&c - cases));
    Loaded l;
    transcribe::test::load_file(path, l);
    ASSERT_EQ(l.status, TRANSCRIBE_OK) << c.what;
    auto& s = *static_cast<SenseVoiceSession*>(l.session);
    const SenseVoiceModel& m = s.smodel();
    const transcribe_run_params p = params(c.language, c.itn);
    std::vector<float> feats;
    const int T = m.frontend->compute(audio.data(), audio.size(), feats);
    ASSERT_GT(T, 0) << c.what;
    EncodeRequest r;
    r.features = feats.data();
    r.T = T;
    r.lid_row = language_prefix_id(m.hparams, c.language);
    r.textnorm_row = textnorm_prefix_id(m.hparams, &p);
    r.compute_failed = "compute failed (%d)";
    EncoderGraph g;
    ASSERT_EQ(encode(s, r, g), TRANSCRIBE_OK) << c.what;
    const auto enc = read(g.enc_out), lp = read(g.log_probs);
    const RefArrays want = transcribe::test::run_reference(
        "sensevoice.py", "run " + path,
        {{"audio", {{static_cast<int64_t>(audio.size())}, audio}},
         {"lid", {{1}, {static_cast<float>(r.lid_row)}}},
         {"textnorm", {{1}, {static_cast<float>(r.textnorm_row)}}}});
    ASSERT_TRUE(want.count("features") && want.count("enc.out") && want.count("ctc.log_probs")) << c.what;
    EXPECT_EQ(want.at("features").shape, (std::vector<int64_t>{T, m.hparams.d_input})) << c.what;
    EXPECT_LE(max_abs_diff(feats, want.at("features").values), 1e-5f) << c.what;
    EXPECT_LE(max_abs_diff(enc, want.at("enc.out").values), c.enc_tol) << c.what;
    EXPECT_LE(max_abs_diff(lp, want.at("ctc.log_probs").values), c.lp_tol) << c.what;
    // The run's tokens are the reference's greedy path.
    ASSERT_EQ(transcribe_run(l.session, audio.data(), static_cast<int32_t>(audio.size()), &p), TRANSCRIBE_OK);
    EXPECT_EQ(token_ids(l.session), greedy_path(want.at("ctc.log_probs").values, static_cast<size_t>(m.vocab_size)))
        << c.what;
  }
}

TEST(SenseVoiceBatch, PaddedBatchEqualsSingleRuns) {
  Loaded l;
  load(SenseVoiceSpec{}, "batch", l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  auto& s = *static_cast<SenseVoiceSession*>(l.session);
  const size_t V = static_cast<size_t>(s.smodel().vocab_size);
  const struct {
    const char* what;
    std::vector<std::vector<float>> audio;
  } cases[] = {
      {"unequal lengths", {tone(0.9, 250.0, 1), tone(0.5, 610.0, 2), tone(1.4, 120.0, 3)}},
      {"equal lengths", {tone(0.7, 250.0, 4), tone(0.7, 900.0, 5)}},
  };
  const transcribe_run_params p = params("en", 2);
  for (const auto& c : cases) {
    std::vector<std::vector<float>> single_lp;
    std::vector<std::vector<int32_t>> single_tokens;
    std::vector<std::string> single_text;
    for (const auto& a : c.audio) {
      ASSERT_EQ(transcribe_run(l.session, a.data(), static_cast<int32_t>(a.size()), &p), TRANSCRIBE_OK);
      single_lp.push_back(s.log_probs);
      single_tokens.push_back(token_ids(l.session));
      single_text.push_back(transcribe_full_text(l.session));
    }
    std::vector<const float*> samples;
    std::vector<int32_t> counts;
    for (const auto& a : c.audio) {
      samples.push_back(a.data());
      counts.push_back(static_cast<int32_t>(a.size()));
    }
    s.batch_results.clear();
    ASSERT_EQ(run_batch(l.session, samples.data(), counts.data(), static_cast<int32_t>(samples.size()), &p),
              TRANSCRIBE_OK);
    ASSERT_EQ(s.batch_results.size(), c.audio.size()) << c.what;
    const size_t per = s.log_probs.size() / c.audio.size();
    for (size_t i = 0; i < c.audio.size(); ++i) {
      const auto& r = s.batch_results[i];
      EXPECT_EQ(r.status, TRANSCRIBE_OK) << c.what << " " << i;
      std::vector<float> batched(s.log_probs.begin() + static_cast<ptrdiff_t>(i * per),
                                 s.log_probs.begin() + static_cast<ptrdiff_t>(i * per + single_lp[i].size()));
      EXPECT_LE(max_abs_diff(batched, single_lp[i]), 1e-5f) << c.what << " " << i;
      std::vector<int32_t> ids;
      for (const auto& t : r.tokens) ids.push_back(t.id);
      EXPECT_EQ(ids, single_tokens[i]) << c.what << " " << i;
      EXPECT_EQ(r.text, single_text[i]) << c.what << " " << i;
      ASSERT_EQ(r.segments.size(), 1u) << c.what;
      EXPECT_EQ(r.segments[0].t1_ms, std::llround(c.audio[i].size() / 16.0)) << c.what;
    }
    EXPECT_EQ(per % V, 0u);
  }
}

TEST(SenseVoiceGraph, BuilderChecks) {
  Loaded l;
  load(SenseVoiceSpec{}, "builder", l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const auto& m = *static_cast<const SenseVoiceModel*>(l.model);
  transcribe::test::LogCapture logs;
  vt::Context* ctx = vt::init({size_t{8} << 20, nullptr, true});
  EXPECT_EQ(build_encoder_graph(ctx, m.weights, m.hparams, 0, 1, false).graph, nullptr);
  EXPECT_TRUE(logs.contains_prefix("sensevoice encoder: invalid arg (ctx="));
  EXPECT_EQ(build_encoder_graph(ctx, m.weights, m.hparams, 5, 0, false).graph, nullptr);
  EXPECT_EQ(build_encoder_graph(nullptr, m.weights, m.hparams, 5, 1, false).graph, nullptr);
  const EncoderGraph one = build_encoder_graph(ctx, m.weights, m.hparams, 5, 1, false);
  ASSERT_NE(one.graph, nullptr);
  EXPECT_EQ(one.attn_mask, nullptr);
  EXPECT_EQ(one.log_probs->ne[1], 9);
  const EncoderGraph padded = build_encoder_graph(ctx, m.weights, m.hparams, 5, 3, true);
  ASSERT_NE(padded.graph, nullptr);
  EXPECT_EQ(vt::graph_get_tensor(padded.graph, "batch.attn_pad_mask"), padded.attn_mask);
  EXPECT_EQ(padded.conv_mask->ne[1], 9);
  EXPECT_EQ(padded.log_probs->ne[2], 3);
  EXPECT_NE(vt::graph_get_tensor(padded.graph, "pe.in"), nullptr);
  vt::free(ctx);
}

}  // namespace
}  // namespace transcribe::sensevoice::test
