// The canary_qwen encoder graph: its record and names, "enc.final" beside the projection, the
// checks of its arguments, and the attention precision the key projection's type decides.
#include <gtest/gtest.h>

#include <cmath>

#include "canary_qwen_test_util.h"
#include "log_capture.h"
#include "tensor/backend.h"
#include "tensor/ops.h"
#include "tensor/sched.h"

namespace transcribe::canary_qwen::test {
namespace {

using transcribe::test::LogCapture;

struct GraphContext {
  vt::Context* ctx = vt::init({size_t{32} << 20, nullptr, true});
  ~GraphContext() { vt::free(ctx); }
};

// The element types of the keys and values every flash attention of the graph reads.
std::vector<std::pair<vt::Type, vt::Type>> attention_kv_types(const vt::Graph* g) {
  std::vector<std::pair<vt::Type, vt::Type>> out;
  for (int i = 0; i < vt::graph_n_nodes(g); ++i) {
    const vt::Tensor* t = vt::graph_node(g, i);
    if (t->op == vt::Op::FlashAttnExt) out.emplace_back(t->src[1]->type, t->src[2]->type);
  }
  return out;
}

// Two blocks: block 1 is the middle and the last block at once. "enc.final" is computed with
// dumps off and is the transposed input of the projection.
TEST(CanaryQwenEncoder, RecordNamesAndFinalCopy) {
  Loaded l;
  load(write_fixture({}, "encoder"), l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  CanaryQwenSession& s = cs(l);
  const CanaryQwenModel& m = cm(l);
  constexpr int32_t kFrames = 100, kT = 13;  // (100 − 1) / 8 + 1
  GraphContext gc;
  const EncoderGraph g = build_encoder_graph(gc.ctx, m.weights, m.hparams, kFrames, kFlashKvChoose, false, "CPU");
  ASSERT_NE(g.graph, nullptr);
  EXPECT_STREQ(g.mel_in->name, "mel.in");
  EXPECT_STREQ(g.pos_emb_in->name, "pos_emb.in");
  EXPECT_EQ(g.pos_emb_in->ne[1], 2 * kT - 1);
  EXPECT_STREQ(g.block0_out->name, "enc.block.0.out");
  EXPECT_EQ(g.mid_out, g.last_out);
  EXPECT_STREQ(g.last_out->name, "enc.block.1.out");
  EXPECT_STREQ(g.out->name, "perception.proj.out");
  EXPECT_STREQ(g.final->name, "enc.final");
  EXPECT_EQ(g.out->ne[0], 16);
  EXPECT_EQ(g.out->ne[1], kT);
  EXPECT_EQ(g.final->ne[0], kT);
  EXPECT_EQ(g.final->ne[1], 16);

  ASSERT_TRUE(audio_lm::ensure_sched(s));
  ASSERT_TRUE(audio_lm::place(s, g.graph));
  std::vector<float> mel = fixtures::seeded_values(size_t{128} * kFrames, 7, 1.0f), table, freq;
  vt::backend_tensor_set(g.mel_in, mel.data(), 0, vt::nbytes(g.mel_in));
  rel_position_table(table, freq, m.hparams.enc_d_model, kT);
  ASSERT_EQ(table.size(), size_t{16} * (2 * kT - 1));
  vt::backend_tensor_set(g.pos_emb_in, table.data(), 0, vt::nbytes(g.pos_emb_in));
  ASSERT_EQ(vt::sched_graph_compute(s.sched, g.graph), vt::Status::Success);
  std::vector<float> fin(size_t{kT} * 16), out(size_t{kT} * 16), w(16 * 16), b(16);
  vt::backend_tensor_get(g.final, fin.data(), 0, vt::nbytes(g.final));
  vt::backend_tensor_get(g.out, out.data(), 0, vt::nbytes(g.out));
  vt::backend_tensor_get(m.weights.proj_w, w.data(), 0, vt::nbytes(m.weights.proj_w));
  vt::backend_tensor_get(m.weights.proj_b, b.data(), 0, vt::nbytes(m.weights.proj_b));
  double worst = 0;
  for (int t = 0; t < kT; ++t)
    for (int o = 0; o < 16; ++o) {
      double want = b[static_cast<size_t>(o)];
      for (int c = 0; c < 16; ++c) want += double(w[static_cast<size_t>(o * 16 + c)]) * fin[static_cast<size_t>(c * kT + t)];
      worst = std::max(worst, std::abs(want - out[static_cast<size_t>(t * 16 + o)]));
    }
  EXPECT_LT(worst, 1e-4);
  double energy = 0;
  for (const float x : fin) energy += double(x) * x;
  EXPECT_GT(energy, 1.0) << "the copy holds the last block's output";
}

TEST(CanaryQwenEncoder, RefusesBadArguments) {
  Loaded l;
  load(write_fixture({}, "encoder-args"), l);
  ASSERT_EQ(l.status, TRANSCRIBE_OK);
  const CanaryQwenModel& m = cm(l);
  GraphContext gc;
  CanaryQwenHparams eighty = m.hparams;
  eighty.num_mels = 80;
  const struct {
    vt::Context* ctx;
    int32_t frames;
    const CanaryQwenHparams* hp;
    std::string message;
  } cases[] = {
      {nullptr, 50, &m.hparams, "canary_qwen encoder: invalid arg (ctx=(nil), n_mel_frames=50)"},
      {gc.ctx, 0, &m.hparams, "canary_qwen encoder: invalid arg"},
      {gc.ctx, 50, &eighty, "canary_qwen encoder: unsupported geometry subsampling_factor=8 num_mels=80"},
  };
  for (const auto& c : cases) {
    LogCapture logs;
    const EncoderGraph g = build_encoder_graph(c.ctx, m.weights, *c.hp, c.frames, kFlashKvChoose, false, "CPU");
    EXPECT_EQ(g.graph, nullptr) << c.message;
    EXPECT_EQ(g.out, nullptr) << c.message;
    EXPECT_TRUE(logs.contains_prefix(c.message)) << c.message;
  }
}

// A BF16 key projection: promoted to F32 on the CPU, the blocks attend in F32; on the test GPU
// device it stays BF16 and K and V are cast to F16 (with flash attention, where the cast applies).
TEST(CanaryQwenEncoder, KeyProjectionDecidesAttentionPrecision) {
  CanaryQwenSpec spec;
  spec.weight_type = vt::Type::BF16;
  const std::string path = write_fixture(spec, "encoder-bf16");
  const struct {
    transcribe_backend_request backend;
    vt::Type key_type, attention;
  } cases[] = {{TRANSCRIBE_BACKEND_CPU, vt::Type::F32, vt::Type::F32},
               {TRANSCRIBE_BACKEND_METAL, vt::Type::BF16, vt::Type::F16}};
  for (const auto& c : cases) {
    Loaded l;
    load(path, l, 0, c.backend);
    ASSERT_EQ(l.status, TRANSCRIBE_OK);
    const CanaryQwenModel& m = cm(l);
    EXPECT_EQ(m.weights.enc[0].w.linear_k_w->type, c.key_type);
    GraphContext gc;
    const EncoderGraph g =
        build_encoder_graph(gc.ctx, m.weights, m.hparams, 60, kFlashKvChoose, true, m.backend_name.c_str());
    ASSERT_NE(g.graph, nullptr);
    const auto kv = attention_kv_types(g.graph);
    ASSERT_EQ(kv.size(), 2u) << "one attention per block";
    for (const auto& [k, v] : kv) {
      EXPECT_EQ(k, c.attention) << m.backend_name;
      EXPECT_EQ(v, c.attention) << m.backend_name;
    }
    // Either way the run transcribes.
    const auto audio = tone(0.6);
    cs(l).enc_flash = true;
    const transcribe_status st = run_on(l, audio);
    EXPECT_TRUE(st == TRANSCRIBE_OK || st == TRANSCRIBE_ERR_OUTPUT_TRUNCATED) << st;
  }
}

}  // namespace
}  // namespace transcribe::canary_qwen::test
