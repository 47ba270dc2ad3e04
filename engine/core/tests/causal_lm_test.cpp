// The causal language-model layer against the PyTorch reference, the step forms against the
// prefill, cache creation, gate/up packing and the generation loop.
#include <gtest/gtest.h>

#include <cstring>

#include "causal_lm.h"
#include "graph_fixture.h"
#include "log_capture.h"
#include "model.h"
#include "reference_io.h"

namespace transcribe {
namespace {

class CausalLmTest : public test::GraphFixture {
 protected:
  void SetUp() override {
    GraphFixture::SetUp();
    const int64_t hid = hp.n_head * hp.head_dim;
    w.attn_norm = random({hidden}, 0.2f);
    w.ffn_norm = random({hidden}, 0.2f);
    for (vt::Tensor* t : {w.attn_norm, w.ffn_norm})
      for (int64_t i = 0; i < hidden; ++i) static_cast<float*>(t->data)[i] += 1.0f;
    w.wq = random({hidden, hid}, 0.3f);
    w.wk = random({hidden, int64_t(hp.n_kv_head) * hp.head_dim}, 0.3f);
    w.wv = random({hidden, int64_t(hp.n_kv_head) * hp.head_dim}, 0.3f);
    w.wo = random({hid, hidden}, 0.3f);
    w.q_norm = random({hp.head_dim}, 0.2f);
    w.k_norm = random({hp.head_dim}, 0.2f);
    w.gate_up = random({hidden, 2 * inter}, 0.3f);
    w.down = random({inter, hidden}, 0.3f);
  }

  // Causal mask [T, T] of the given type (0 on and below the diagonal, −∞ above).
  vt::Tensor* causal_mask(int64_t n_kv, int64_t T, int64_t first_pos, vt::Type type) {
    std::vector<float> m(static_cast<size_t>(n_kv * T));
    for (int64_t q = 0; q < T; ++q)
      for (int64_t k = 0; k < n_kv; ++k)
        m[static_cast<size_t>(q * n_kv + k)] = k <= first_pos + q ? 0.0f : -std::numeric_limits<float>::infinity();
    vt::Tensor* f = filled({n_kv, T}, m);
    return type == vt::Type::F32 ? f : vt::cast(ctx, f, type);
  }
  vt::Tensor* positions(int64_t first, int64_t n) {
    vt::Tensor* p = vt::new_tensor_1d(ctx, vt::Type::I32, n);
    for (int64_t i = 0; i < n; ++i) static_cast<int32_t*>(p->data)[i] = static_cast<int32_t>(first + i);
    return p;
  }

  causal_lm::HParams hp{4, 2, 8, 0, 1e-6f, 10000.0f};
  const int64_t hidden = 24, inter = 20;
  causal_lm::LayerWeights w;
};

TEST_F(CausalLmTest, PrefillMatchesReference) {
  const int64_t T = 5;
  vt::Tensor* x = random({hidden, T}, 1.0f);
  test::ReferenceCase ref;
  ref.add("x", x, 3);
  for (auto [name, t] : {std::pair{"attn_norm", w.attn_norm}, {"ffn_norm", w.ffn_norm}, {"wq", w.wq}, {"wk", w.wk},
                         {"wv", w.wv}, {"wo", w.wo}, {"q_norm", w.q_norm}, {"k_norm", w.k_norm},
                         {"gate_up", w.gate_up}, {"down", w.down}})
    ref.add(name, t);
  ref.add_scalar("n_head", hp.n_head);
  ref.add_scalar("n_kv_head", hp.n_kv_head);
  ref.add_scalar("head_dim", hp.head_dim);
  ref.add_scalar("eps", hp.rms_eps);
  ref.add_scalar("base", hp.rope_freq_base);
  const auto want = ref.run("causal_lm");
  ASSERT_EQ(want.count("block"), 1u);
  for (bool flash : {false, true}) {
    causal_lm::KvCache cache;
    ASSERT_TRUE(causal_lm::kv_init(cache, cpu, 16, hp.n_kv_head, hp.head_dim, 2, flash ? 1 : 0));
    vt::Graph* g = vt::new_graph(ctx);
    vt::Tensor* y = causal_lm::block_prefill(ctx, g, x, w, hp, cache, 1, static_cast<int32_t>(T),
                                             causal_mask(T, T, 0, flash ? vt::Type::F16 : vt::Type::F32),
                                             positions(0, T), flash, false, 0, 1);
    vt::build_forward_expand(g, y);
    ASSERT_EQ(vt::backend_graph_compute(cpu, g), vt::Status::Success);
    std::vector<float> got(static_cast<const float*>(y->data), static_cast<const float*>(y->data) + vt::nelements(y));
    test::expect_close(got, want.at("block"), flash ? 3e-3f : 3e-4f);
    causal_lm::kv_free(cache);
  }
}

// Prefill of T − 1 tokens, then one step of the last token, gives the full prefill's last row.
TEST_F(CausalLmTest, StepContinuesThePrefill) {
  const int64_t T = 6;
  vt::Tensor* x = random({hidden, T}, 1.0f);
  causal_lm::KvCache full, split;
  ASSERT_TRUE(causal_lm::kv_init(full, cpu, 8, hp.n_kv_head, hp.head_dim, 1, 0));
  ASSERT_TRUE(causal_lm::kv_init(split, cpu, 8, hp.n_kv_head, hp.head_dim, 1, 0));
  vt::Graph* g = vt::new_graph(ctx);
  vt::Tensor* ref = causal_lm::block_prefill(ctx, g, x, w, hp, full, 0, static_cast<int32_t>(T),
                                             causal_mask(T, T, 0, vt::Type::F32), positions(0, T), false, true, 0, 1);
  vt::build_forward_expand(g, ref);
  ASSERT_EQ(vt::backend_graph_compute(cpu, g), vt::Status::Success);

  vt::Tensor* head = vt::cont(ctx, vt::view_2d(ctx, x, hidden, T - 1, x->nb[1], 0));
  vt::Graph* g1 = vt::new_graph(ctx);
  vt::build_forward_expand(g1, causal_lm::block_prefill(ctx, g1, head, w, hp, split, 0, static_cast<int32_t>(T - 1),
                                                         causal_mask(T - 1, T - 1, 0, vt::Type::F32),
                                                         positions(0, T - 1), false, false, 0, 1));
  ASSERT_EQ(vt::backend_graph_compute(cpu, g1), vt::Status::Success);
  vt::Tensor* last = vt::cont(ctx, vt::view_2d(ctx, x, hidden, 1, x->nb[1], static_cast<size_t>(T - 1) * x->nb[1]));
  vt::Tensor* row = vt::new_tensor_1d(ctx, vt::Type::I64, 1);
  static_cast<int64_t*>(row->data)[0] = T - 1;
  vt::Graph* g2 = vt::new_graph(ctx);
  vt::Tensor* step = causal_lm::block_step(ctx, g2, last, w, hp, split, 0, static_cast<int32_t>(T),
                                           causal_mask(T, 1, T - 1, vt::Type::F32), positions(T - 1, 1), row, false);
  vt::build_forward_expand(g2, step);
  ASSERT_EQ(vt::backend_graph_compute(cpu, g2), vt::Status::Success);
  for (int64_t i = 0; i < hidden; ++i) EXPECT_NEAR(at(step, i), at(ref, i), 1e-4) << i;
  causal_lm::kv_free(full);
  causal_lm::kv_free(split);
}

TEST_F(CausalLmTest, CacheAndPackingFailures) {
  test::LogCapture cap;
  causal_lm::KvCache cache;
  EXPECT_FALSE(causal_lm::kv_init(cache, cpu, 4, 1, 8, 1, 2));
  EXPECT_TRUE(cap.contains("causal_lm kv_init: unsupported kv_type=2"));
  EXPECT_FALSE(causal_lm::kv_init_batched(cache, cpu, 4, 1, 8, 1, 3, 2));
  EXPECT_TRUE(cap.contains("causal_lm kv_init_batched: unsupported kv_type=3"));
  ASSERT_TRUE(causal_lm::kv_init_batched(cache, cpu, 4, 2, 8, 3, 1, 1));
  EXPECT_STREQ(vt::get_name(cache.k), "kv_self_k");
  EXPECT_EQ(vt::nelements(cache.k), 4 * 2 * 8 * 3);
  causal_lm::kv_free(cache);
  EXPECT_EQ(cache.k, nullptr);

  vt::Tensor* gate = vt::cast(ctx, random({32, 4}), vt::Type::F16);
  vt::Tensor* up = random({32, 4});
  vt::Tensor* packed = nullptr;
  causal_lm::PackedGateUp p;
  EXPECT_FALSE(causal_lm::pack_gate_up(cpu, 32, 4, {{gate, up, &packed}}, p, "fam"));
  EXPECT_TRUE(cap.contains("fam: pack_gate_up entry 0 gate/up type mismatch (1 vs 0)"));
  causal_lm::pack_free(p);
  EXPECT_FALSE(causal_lm::pack_gate_up(cpu, 0, 4, {}, p, "fam"));
  EXPECT_TRUE(cap.contains("fam: pack_gate_up invalid args (hidden=0 intermediate=4 n=0)"));
}

TEST_F(CausalLmTest, PackingCopiesGateThenUp) {
  vt::Tensor* gate = random({8, 3});
  vt::Tensor* up = random({8, 3});
  vt::Tensor* packed = nullptr;
  causal_lm::PackedGateUp p;
  ASSERT_TRUE(causal_lm::pack_gate_up(cpu, 8, 3, {{gate, up, &packed}}, p, "fam"));
  ASSERT_NE(packed, nullptr);
  std::vector<float> got(48);
  vt::backend_tensor_get(packed, got.data(), 0, 48 * 4);
  EXPECT_EQ(std::memcmp(got.data(), gate->data, 96), 0);
  EXPECT_EQ(std::memcmp(got.data() + 24, up->data, 96), 0);
  causal_lm::pack_free(p);
}

}  // namespace
}  // namespace transcribe

namespace transcribe {
namespace {

// A batched step over two sequences gives each sequence's single-cache step.
TEST_F(CausalLmTest, BatchedStepMatchesSingleSteps) {
  const int64_t T = 4;
  vt::Tensor* prompts[2] = {random({hidden, T}, 1.0f), random({hidden, T}, 1.0f)};
  vt::Tensor* next = random({hidden, 2}, 1.0f);
  causal_lm::KvCache batched;
  ASSERT_TRUE(causal_lm::kv_init_batched(batched, cpu, 8, hp.n_kv_head, hp.head_dim, 1, 0, 2));
  vt::Graph* g = vt::new_graph(ctx);
  for (int s = 0; s < 2; ++s)
    vt::build_forward_expand(g, causal_lm::block_prefill(ctx, g, prompts[s], w, hp, batched, 0, static_cast<int32_t>(T),
                                                         causal_mask(T, T, 0, vt::Type::F16), positions(0, T), true,
                                                         false, s, 2));
  ASSERT_EQ(vt::backend_graph_compute(cpu, g), vt::Status::Success);
  vt::Tensor* rows = vt::new_tensor_1d(ctx, vt::Type::I64, 2);
  static_cast<int64_t*>(rows->data)[0] = static_cast<int64_t*>(rows->data)[1] = T;
  std::vector<float> m(8 * 2, -std::numeric_limits<float>::infinity());
  for (int s = 0; s < 2; ++s)
    for (int k = 0; k <= T; ++k) m[static_cast<size_t>(s * 8 + k)] = 0.0f;
  vt::Tensor* mask = vt::cast(ctx, filled({8, 1, 1, 2}, m), vt::Type::F16);
  vt::Tensor* pos = vt::new_tensor_1d(ctx, vt::Type::I32, 2);
  static_cast<int32_t*>(pos->data)[0] = static_cast<int32_t*>(pos->data)[1] = static_cast<int32_t>(T);
  vt::Graph* g2 = vt::new_graph(ctx);
  vt::Tensor* out = causal_lm::block_step_batched(ctx, g2, next, w, hp, batched, 0, 8, 2, mask, pos, rows, true);
  ASSERT_NE(out, nullptr);
  vt::build_forward_expand(g2, out);
  ASSERT_EQ(vt::backend_graph_compute(cpu, g2), vt::Status::Success);

  for (int s = 0; s < 2; ++s) {
    vt::Tensor* seq = vt::new_tensor_2d(ctx, vt::Type::F32, hidden, T + 1);
    std::memcpy(seq->data, prompts[s]->data, static_cast<size_t>(hidden * T) * 4);
    std::memcpy(static_cast<float*>(seq->data) + hidden * T, static_cast<float*>(next->data) + hidden * s,
                static_cast<size_t>(hidden) * 4);
    causal_lm::KvCache single;
    ASSERT_TRUE(causal_lm::kv_init(single, cpu, 8, hp.n_kv_head, hp.head_dim, 1, 0));
    vt::Graph* g3 = vt::new_graph(ctx);
    vt::Tensor* ref = causal_lm::block_prefill(ctx, g3, seq, w, hp, single, 0, static_cast<int32_t>(T + 1),
                                               causal_mask(T + 1, T + 1, 0, vt::Type::F32), positions(0, T + 1), false,
                                               true, 0, 1);
    vt::build_forward_expand(g3, ref);
    ASSERT_EQ(vt::backend_graph_compute(cpu, g3), vt::Status::Success);
    for (int64_t i = 0; i < hidden; ++i) EXPECT_NEAR(at(out, i, s), at(ref, i), 3e-3) << s << " " << i;
    causal_lm::kv_free(single);
  }
  test::LogCapture cap;
  EXPECT_EQ(causal_lm::block_step_batched(ctx, g2, next, w, hp, batched, 0, 8, 2, mask, pos, rows, false), nullptr);
  EXPECT_TRUE(cap.contains("causal_lm block_step_batched: non-flash path unsupported"));
  causal_lm::kv_free(batched);
}

}  // namespace
}  // namespace transcribe

namespace transcribe {
namespace {

// A batched prefill of two sequences gives each sequence's own prefill.
TEST_F(CausalLmTest, BatchedPrefillMatchesSinglePrefills) {
  const int64_t T = 3;
  vt::Tensor* x = random({hidden, T, 2}, 1.0f);
  causal_lm::KvCache batched;
  ASSERT_TRUE(causal_lm::kv_init_batched(batched, cpu, 4, hp.n_kv_head, hp.head_dim, 1, 0, 2));
  vt::Tensor* rows = vt::new_tensor_2d(ctx, vt::Type::I64, T, 2);
  vt::Tensor* pos = vt::new_tensor_1d(ctx, vt::Type::I32, 2 * T);
  for (int64_t i = 0; i < 2 * T; ++i) {
    static_cast<int64_t*>(rows->data)[i] = i % T;
    static_cast<int32_t*>(pos->data)[i] = static_cast<int32_t>(i % T);
  }
  std::vector<float> m;
  for (int s = 0; s < 2; ++s)
    for (int64_t q = 0; q < T; ++q)
      for (int64_t k = 0; k < T; ++k) m.push_back(k <= q ? 0.0f : -std::numeric_limits<float>::infinity());
  vt::Tensor* mask = vt::cast(ctx, filled({T, T, 1, 2}, m), vt::Type::F16);
  vt::Graph* g = vt::new_graph(ctx);
  vt::Tensor* out = causal_lm::block_prefill_batched(ctx, g, x, w, hp, batched, 0, static_cast<int32_t>(T), 2, mask,
                                                     pos, rows, true);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->ne[2], 2);
  vt::build_forward_expand(g, out);
  ASSERT_EQ(vt::backend_graph_compute(cpu, g), vt::Status::Success);
  for (int s = 0; s < 2; ++s) {
    vt::Tensor* xs = vt::cont(ctx, vt::view_2d(ctx, x, hidden, T, x->nb[1], static_cast<size_t>(s) * x->nb[2]));
    causal_lm::KvCache single;
    ASSERT_TRUE(causal_lm::kv_init(single, cpu, 4, hp.n_kv_head, hp.head_dim, 1, 0));
    vt::Graph* g2 = vt::new_graph(ctx);
    vt::Tensor* ref = causal_lm::block_prefill(ctx, g2, xs, w, hp, single, 0, static_cast<int32_t>(T),
                                               causal_mask(T, T, 0, vt::Type::F32), positions(0, T), false, false, 0, 1);
    vt::build_forward_expand(g2, ref);
    ASSERT_EQ(vt::backend_graph_compute(cpu, g2), vt::Status::Success);
    for (int64_t t = 0; t < T; ++t)
      for (int64_t i = 0; i < hidden; ++i) EXPECT_NEAR(at(out, i, t, s), at(ref, i, t), 3e-3) << s << " " << t;
    causal_lm::kv_free(single);
  }
  causal_lm::kv_free(batched);
}

}  // namespace
}  // namespace transcribe

namespace transcribe {
namespace {

// Generation over a step graph whose greedy token is the fed token plus one (end token 9).
TEST(CausalLmGenerate, StopsAtEndTokenContextAndBudget) {
  constexpr int V = 12, n_seq = 3, n_ctx = 6;
  vt::Backend* cpu = vt::backend_init_by_type(vt::DeviceType::CPU, nullptr);
  vt::Sched* sched = vt::sched_new(&cpu, 1, 64, false, false);
  vt::Context* data = vt::init({8 * vt::tensor_overhead() + V * V * 4 + 256, nullptr, false});
  vt::Tensor* table = vt::new_tensor_2d(data, vt::Type::F32, V, V);
  for (int r = 0; r < V; ++r)
    for (int c = 0; c < V; ++c) static_cast<float*>(table->data)[r * V + c] = c == (r + 1) % V ? 1.0f : 0.0f;
  vt::Context* in = vt::init({8 * vt::tensor_overhead(), nullptr, true});
  causal_lm::StepIO io;
  io.token_ids = vt::new_tensor_1d(in, vt::Type::I32, n_seq);
  io.positions = vt::new_tensor_1d(in, vt::Type::I32, n_seq);
  io.row_idx = vt::new_tensor_1d(in, vt::Type::I64, n_seq);
  io.mask = vt::new_tensor_2d(in, vt::Type::F16, n_ctx, n_seq);
  vt::Buffer* buf = vt::backend_alloc_ctx_tensors(in, cpu);
  vt::Context* gctx = vt::init({16 * vt::tensor_overhead() + vt::graph_overhead(), nullptr, true});
  io.argmax = vt::argmax(gctx, vt::get_rows(gctx, table, io.token_ids));
  io.graph = vt::new_graph(gctx);
  vt::build_forward_expand(io.graph, io.argmax);
  ASSERT_TRUE(vt::sched_alloc_graph(sched, io.graph));

  // Sequence 0 runs into the end token, 1 into the context, 2 is inactive.
  causal_lm::GenState st{{6, 1, 3}, {2, 2, 0}, {1, 1, 0}};
  std::vector<std::vector<int32_t>> out;
  causal_lm::GenStats stats;
  std::vector<uint8_t> hit_cap;
  ASSERT_EQ(causal_lm::generate(nullptr, sched, io, n_seq, n_ctx, 9, 10, st, out, &stats, &hit_cap), TRANSCRIBE_OK);
  EXPECT_EQ(out[0], (std::vector<int32_t>{7, 8, 9}));
  EXPECT_EQ(out[1], (std::vector<int32_t>{2, 3, 4, 5}));  // positions 2 … 5, then the context is full
  EXPECT_TRUE(out[2].empty());
  EXPECT_EQ(hit_cap, (std::vector<uint8_t>{0, 1, 0}));
  EXPECT_EQ(stats.steps, 4);

  causal_lm::GenState budget{{0, 0, 0}, {0, 0, 0}, {1, 0, 0}};
  out.clear();
  ASSERT_EQ(causal_lm::generate(nullptr, sched, io, n_seq, n_ctx, 9, 2, budget, out, nullptr, nullptr), TRANSCRIBE_OK);
  EXPECT_EQ(out[0], (std::vector<int32_t>{1, 2}));

  transcribe_session session;
  transcribe_set_abort_callback(&session, [](void*) -> int32_t { return 1; }, nullptr);
  causal_lm::GenState again{{0, 0, 0}, {0, 0, 0}, {1, 1, 1}};
  EXPECT_EQ(causal_lm::generate(&session, sched, io, n_seq, n_ctx, 9, 5, again, out, nullptr, nullptr),
            TRANSCRIBE_ERR_ABORTED);
  EXPECT_EQ(session.aborted, 1);
  vt::free(gctx);
  vt::backend_buffer_free(buf);
  vt::free(in);
  vt::free(data);
  vt::sched_free(sched);
  vt::backend_free(cpu);
}

}  // namespace
}  // namespace transcribe
