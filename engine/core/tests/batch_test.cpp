// Batch packing, masks, per-utterance finishing and the batched decoder step driver (with a
// step graph whose greedy token is the fed token plus one).
#include <gtest/gtest.h>

#include <cmath>

#include "batch.h"
#include "log_capture.h"
#include "tensor/backend.h"
#include "tensor/ops.h"

namespace transcribe {
namespace {

TEST(BatchPacking, RowsAndMasks) {
  std::vector<float> out;
  pack_batch_rows(out, {{1, 2, 3, 4, 5, 6}, {11, 12, 13, 14, 15, 16, 17, 18, 19, 20}}, {3, 5}, 2, 5);
  const std::vector<float> want = {1, 2, 3, 0, 0, 4, 5, 6, 0, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  EXPECT_EQ(out, want);
  pack_batch_rows(out, {{1.0f}}, {1}, 0, 4);
  EXPECT_TRUE(out.empty());

  vt::Context* ctx = vt::init({4 * vt::tensor_overhead(), nullptr, false});
  vt::Tensor* m = vt::new_tensor_2d(ctx, vt::Type::F32, 3, 2);
  fill_batch_mask(m, {2, 0}, 3, 2);
  const float* p = static_cast<const float*>(m->data);
  EXPECT_EQ(p[0], 0.0f);
  EXPECT_EQ(p[1], 0.0f);
  EXPECT_TRUE(std::isinf(p[2]) && p[2] < 0);
  for (int i = 3; i < 6; ++i) EXPECT_TRUE(std::isinf(p[i]));
  fill_batch_mask_alt(m, {2, 0}, 3, 2);
  EXPECT_EQ(std::vector<float>(p, p + 6), (std::vector<float>{1, 1, 0, 0, 0, 0}));
  fill_batch_mask(nullptr, {1}, 1, 1);
  vt::free(ctx);
}

struct Abort {
  int calls = 0, stop_at = 1 << 30;
};

TEST(BatchFinishing, PerUtteranceResultsAndAbort) {
  transcribe_session s;
  Abort abort;
  transcribe_set_abort_callback(&s, [](void* u) -> int32_t {
    auto* a = static_cast<Abort*>(u);
    return ++a->calls > a->stop_at ? 1 : 0;
  }, &abort);
  std::vector<float> packed = {1, 2, 3, 4};
  const auto finish = [&](int i, const float* x) -> transcribe_status {
    s.text = "utt " + std::to_string(i) + " " + std::to_string(int(x[0]));
    s.has_result = 1;
    s.decode_us = 100 + i;
    return i == 1 ? TRANSCRIBE_ERR_AUDIO_TOO_LONG : TRANSCRIBE_OK;
  };
  EXPECT_EQ(run_batch_per_utterance(s, 0, packed.data(), 2, 900, 300, finish), TRANSCRIBE_OK);
  EXPECT_TRUE(s.batch_results.empty());
  ASSERT_EQ(run_batch_per_utterance(s, 2, packed.data(), 2, 900, 301, finish), TRANSCRIBE_OK);
  ASSERT_EQ(s.batch_results.size(), 2u);
  EXPECT_EQ(s.batch_results[1].text, "utt 1 3");
  EXPECT_EQ(s.batch_results[1].status, int32_t(TRANSCRIBE_ERR_AUDIO_TOO_LONG));
  EXPECT_EQ(s.batch_results[1].encode_us, 450);
  EXPECT_EQ(s.batch_results[1].mel_us, 150);
  EXPECT_EQ(s.batch_results[1].decode_us, 101);
  s.batch_results.clear();
  abort.calls = 0;
  abort.stop_at = 1;
  EXPECT_EQ(run_batch_per_utterance(s, 3, packed.data(), 1, 0, 0, finish), TRANSCRIBE_ERR_ABORTED);
  EXPECT_EQ(s.batch_results.size(), 1u);
  EXPECT_EQ(s.aborted, 1);
}

// Step graphs over a vocabulary of V tokens whose greedy successor of t is t + 1.
class DecodeTest : public testing::Test {
 protected:
  static constexpr int V = 16;
  void SetUp() override {
    cpu = vt::backend_init_by_type(vt::DeviceType::CPU, nullptr);
    sched = vt::sched_new(&cpu, 1, 256, false, false);
    table_ctx = vt::init({2 * vt::tensor_overhead() + V * V * sizeof(float) + 256, nullptr, false});
    table = vt::new_tensor_2d(table_ctx, vt::Type::F32, V, V);
    auto* p = static_cast<float*>(table->data);
    for (int r = 0; r < V; ++r)
      for (int c = 0; c < V; ++c) p[r * V + c] = c == (r + 1) % V ? 1.0f : 0.0f;
  }
  void TearDown() override {
    release();
    vt::free(table_ctx);
    vt::sched_free(sched);
    vt::backend_free(cpu);
  }
  void release() {
    vt::backend_buffer_free(inputs_buf);
    vt::free(inputs_ctx);
    vt::free(graph_ctx);
    inputs_buf = nullptr;
    inputs_ctx = graph_ctx = nullptr;
  }
  StepGraphBuilder builder(int B) {
    return [this, B](int n_kv, EncDecStepIO& io) {
      capacities.push_back(n_kv);
      release();
      vt::sched_reset(sched);
      inputs_ctx = vt::init({8 * vt::tensor_overhead(), nullptr, true});
      io.token_ids = vt::new_tensor_1d(inputs_ctx, vt::Type::I32, B);
      io.pos_ids = vt::new_tensor_1d(inputs_ctx, vt::Type::I32, B);
      io.kv_idx = vt::new_tensor_2d(inputs_ctx, vt::Type::I64, 1, B);
      io.self_mask = vt::new_tensor_4d(inputs_ctx, vt::Type::F16, n_kv, 1, 1, B);
      inputs_buf = vt::backend_alloc_ctx_tensors(inputs_ctx, cpu);
      graph_ctx = vt::init({64 * vt::tensor_overhead() + vt::graph_overhead(), nullptr, true});
      io.argmax = vt::argmax(graph_ctx, vt::get_rows(graph_ctx, table, io.token_ids));
      io.graph = vt::new_graph(graph_ctx);
      vt::build_forward_expand(io.graph, io.argmax);
      return fail_at != n_kv && vt::sched_alloc_graph(sched, io.graph);
    };
  }

  vt::Backend* cpu = nullptr;
  vt::Sched* sched = nullptr;
  vt::Context *table_ctx = nullptr, *inputs_ctx = nullptr, *graph_ctx = nullptr;
  vt::Buffer* inputs_buf = nullptr;
  vt::Tensor* table = nullptr;
  std::vector<int> capacities;
  int fail_at = -1;
  transcribe_session session;
};

TEST_F(DecodeTest, GreedyUntilEndTokenWithInactiveUtterance) {
  std::vector<std::vector<int32_t>> out;
  std::vector<uint8_t> truncated;
  int steps = 0;
  // Prompt [3, 9]: after it every utterance holds 10; end token 13 stops after 11, 12.
  ASSERT_EQ(batched_decode(session, sched, builder(2), {3, 9}, 2, 4, 10, 64, 13, 2, {1, 0}, out, &steps, &truncated),
            TRANSCRIBE_OK);
  EXPECT_EQ(out[0], (std::vector<int32_t>{10, 11, 12}));
  EXPECT_TRUE(out[1].empty());
  EXPECT_EQ(truncated, (std::vector<uint8_t>{0, 0}));
  EXPECT_EQ(steps, 5);
  EXPECT_EQ(capacities, (std::vector<int>{4, 8}));
}

TEST_F(DecodeTest, LimitsAndCapacityGrowth) {
  std::vector<std::vector<int32_t>> out;
  std::vector<uint8_t> truncated;
  ASSERT_EQ(batched_decode(session, sched, builder(1), {0}, 1, 2, 1, 64, 15, 1, {1}, out, nullptr, &truncated),
            TRANSCRIBE_OK);
  EXPECT_EQ(out[0], (std::vector<int32_t>{1}));  // M = 1: only the token after the prompt
  capacities.clear();
  out.clear();
  ASSERT_EQ(batched_decode(session, sched, builder(1), {0}, 1, 2, 40, 6, -1, 1, {1}, out, nullptr, &truncated),
            TRANSCRIBE_OK);
  EXPECT_EQ(capacities, (std::vector<int>{2, 4, 6}));
  EXPECT_EQ(out[0].size(), 6u);  // positions 1 … 5 run, the limit stops at 6
  EXPECT_EQ(truncated, std::vector<uint8_t>{1});
}

TEST_F(DecodeTest, FailuresAndAbort) {
  std::vector<std::vector<int32_t>> out;
  fail_at = 2;
  EXPECT_EQ(batched_decode(session, sched, builder(1), {0}, 1, 2, 10, 64, -1, 1, {1}, out, nullptr, nullptr),
            TRANSCRIBE_ERR_GGUF_LOAD);
  fail_at = 4;
  test::LogCapture cap;
  EXPECT_EQ(batched_decode(session, sched, builder(1), {0}, 1, 2, 10, 64, -1, 1, {1}, out, nullptr, nullptr),
            TRANSCRIBE_ERR_OUT_OF_MEMORY);
  EXPECT_TRUE(cap.contains(
      "batched decode: step graph allocation failed — out of memory. Lower transcribe_session_params.n_ctx or the "
      "batch size."));
  fail_at = -1;
  transcribe_set_abort_callback(&session, [](void*) -> int32_t { return 1; }, nullptr);
  EXPECT_EQ(batched_decode(session, sched, builder(1), {0}, 1, 2, 10, 64, -1, 1, {1}, out, nullptr, nullptr),
            TRANSCRIBE_ERR_ABORTED);
  EXPECT_EQ(session.aborted, 1);
}

}  // namespace
}  // namespace transcribe
