// The causal encoder: frame counts and refusals, the chunked embedder against the full one, the
// chunked encoder through the KV ring (shifts included) against the full encoder, the ring's plan
// and its masks.
#include <gtest/gtest.h>

#include <cmath>

#include "fixtures.h"
#include "log_capture.h"
#include "tensor/backend.h"
#include "tensor/fp16.h"
#include "tensor/sched.h"
#include "vrt_test_util.h"

namespace transcribe::voxtral_realtime::test {
namespace {

using transcribe::test::LogCapture;

std::vector<float> get(const vt::Tensor* t) {
  std::vector<float> v(static_cast<size_t>(vt::nelements(t)));
  vt::backend_tensor_get(t, v.data(), 0, v.size() * sizeof(float));
  return v;
}
void put(vt::Tensor* t, const std::vector<float>& v) { vt::backend_tensor_set(t, v.data(), 0, v.size() * sizeof(float)); }
void put16(vt::Tensor* t, const std::vector<uint16_t>& v) { vt::backend_tensor_set(t, v.data(), 0, v.size() * 2); }
void put_positions(vt::Tensor* t, int64_t first) {
  std::vector<int32_t> p(static_cast<size_t>(t->ne[0]));
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<int32_t>(first + static_cast<int64_t>(i));
  vt::backend_tensor_set(t, p.data(), 0, p.size() * sizeof(int32_t));
}
bool compute(Session& s, vt::Graph* g) { return vt::sched_graph_compute(s.sched, g) == vt::Status::Success; }

void expect_close(const std::vector<float>& a, const std::vector<float>& b, const char* what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-4 * std::max(1.0f, std::abs(b[i]))) << what << " " << i;
}

class VoxtralRealtimeEncoder : public testing::Test {
 protected:
  void SetUp() override {
    load_held(write_fixture({}, "encoder"), h);
    ASSERT_EQ(h.status, TRANSCRIBE_OK);
    ASSERT_TRUE(audio_lm::ensure_sched(h.s()));
  }
  vt::Context* fresh() {
    EXPECT_TRUE(audio_lm::new_compute_ctx(h.s(), 64 * kMiB));
    return h.s().compute_ctx;
  }
  // Seeded frame-major mel frames.
  std::vector<float> mel(int32_t N) const {
    return fixtures::seeded_values(static_cast<size_t>(N) * static_cast<size_t>(h.m().hparams.num_mel_bins), 7, 1.0f);
  }
  struct Full {
    std::vector<float> embedded, proj;
    int32_t T = 0, A = 0;
  };
  Full full(int32_t N, bool flash = true) {
    Full r;
    const auto g = build_encoder_graph(fresh(), h.m().weights, h.m().hparams, N, flash);
    if (g.graph == nullptr) return r;
    vt::set_output(g.embedder_out);
    EXPECT_TRUE(audio_lm::place(h.s(), g.graph));
    put(g.mel_in, mel(N));
    put_positions(g.positions, 0);
    std::vector<uint16_t> m;
    fill_window_mask(m, 0, g.T, 0, g.T, h.m().hparams.enc_sliding_window);
    put16(g.mask, m);
    EXPECT_TRUE(compute(h.s(), g.graph));
    r.embedded = get(g.embedder_out);
    r.proj = get(g.out);
    r.T = g.T;
    r.A = g.A;
    return r;
  }
  Held h;
};

TEST_F(VoxtralRealtimeEncoder, FrameCountsAndRefusals) {
  const struct {
    int32_t N;
    int32_t T, A;
    const char* message;
  } cases[] = {
      {4, 0, 0, "voxtral_realtime encoder: invalid n_mel_frames=4"},
      {5, 2, 0, "voxtral_realtime encoder: T_enc=2 too small"},
      {8, 4, 1, nullptr},
      {20, 10, 2, nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encoder_frames(c.N), c.T) << c.N;
    LogCapture logs;
    const auto g = build_encoder_graph(fresh(), h.m().weights, h.m().hparams, c.N, true);
    if (c.message != nullptr) {
      EXPECT_EQ(g.graph, nullptr) << c.N;
      EXPECT_TRUE(logs.contains(c.message)) << c.N;
    } else {
      ASSERT_NE(g.graph, nullptr) << c.N;
      EXPECT_EQ(g.T, c.T);
      EXPECT_EQ(g.A, c.A);
    }
  }
  for (const int32_t n : {7, 0}) {
    LogCapture logs;
    EXPECT_EQ(build_embedder_chunk_graph(fresh(), h.m().weights, h.m().hparams, n).graph, nullptr);
    EXPECT_TRUE(logs.contains("voxtral_realtime embedder chunk: invalid n_new_mel=" + std::to_string(n)));
  }
}

TEST_F(VoxtralRealtimeEncoder, TrailingFramesBeyondWholeEmbeddingsAreDropped) {
  // T = 10 with ds = 4: frames 0 … 7 make the two embeddings; a causal encoder gives them the same
  // values as a clip of exactly 8 frames (N = 16), so frames 8 and 9 play no part.
  const Full ten = full(20), eight = full(16);
  ASSERT_EQ(ten.A, 2);
  ASSERT_EQ(eight.A, 2);
  expect_close(ten.proj, eight.proj, "proj.out");
  // Without flash attention the same numbers come out.
  expect_close(full(20, false).proj, ten.proj, "non-flash proj.out");
}

TEST_F(VoxtralRealtimeEncoder, ChunkedEqualsFull) {
  const Hparams& hp = h.m().hparams;
  const int32_t N = 48, M = hp.num_mel_bins, D = hp.enc_d_model;
  const Full whole = full(N);
  ASSERT_EQ(whole.T, 24);
  const std::vector<float> frames = mel(N);
  // Embedder in uneven even-sized pieces with its carried caches.
  std::vector<float> c0(static_cast<size_t>(2 * M), 0.0f), c1(static_cast<size_t>(D), 0.0f), embedded;
  int32_t at = 0;
  for (const int32_t n : {8, 2, 14, 24}) {
    const auto g = build_embedder_chunk_graph(fresh(), h.m().weights, hp, n);
    ASSERT_NE(g.graph, nullptr);
    ASSERT_TRUE(audio_lm::place(h.s(), g.graph));
    put(g.mel_in, std::vector<float>(frames.begin() + at * M, frames.begin() + (at + n) * M));
    put(g.conv0_cache, c0);
    put(g.conv1_cache, c1);
    ASSERT_TRUE(compute(h.s(), g.graph));
    const auto out = get(g.out);
    embedded.insert(embedded.end(), out.begin(), out.end());
    c1 = get(g.conv1_next);
    c0.assign(frames.begin() + (at + n - 2) * M, frames.begin() + (at + n) * M);
    at += n;
  }
  expect_close(embedded, whole.embedded, "embedder");

  // Encoder through a ring small enough to shift several times (window 8, 12 slots).
  const int32_t slots = 12, W = hp.enc_sliding_window;
  ASSERT_TRUE(causal_lm::kv_init(h.s().enc_kv, h.m().backends.primary, slots, hp.enc_n_heads, hp.enc_head_dim,
                                 hp.enc_n_layers, 0));
  RingState st;
  int32_t done = 0, shifts = 0;
  std::vector<float> proj;
  for (const int32_t waiting : {4, 8, 4, 4, 4}) {
    const RingStep p = plan_ring_step(st, waiting, W, slots);
    ASSERT_EQ(p.n, waiting);
    if (p.shift) {
      shift_encoder_kv(h.s(), h.m(), p.keep, st.write);
      ++shifts;
    }
    st.base = p.base;
    ASSERT_EQ(st.base + p.write, done);
    const auto g = build_encoder_chunk_graph(fresh(), h.m().weights, hp, h.s().enc_kv, p.n, p.write, p.read, p.len, true);
    ASSERT_NE(g.graph, nullptr);
    ASSERT_TRUE(audio_lm::place(h.s(), g.graph));
    put(g.embed_in, std::vector<float>(whole.embedded.begin() + done * D, whole.embedded.begin() + (done + p.n) * D));
    put_positions(g.positions, done);
    std::vector<uint16_t> m;
    fill_window_mask(m, done, p.n, st.base + p.read, p.len, W);
    put16(g.mask, m);
    ASSERT_TRUE(compute(h.s(), g.graph));
    const auto out = get(g.out);
    proj.insert(proj.end(), out.begin(), out.end());
    st.write = p.write + p.n;
    done += p.n;
  }
  EXPECT_GE(shifts, 2);
  expect_close(proj, whole.proj, "ring encoder");
}

TEST_F(VoxtralRealtimeEncoder, RingPlanAndItsLimits) {
  const struct {
    const char* what;
    RingState st;
    int32_t waiting, window;
    bool shift;
    int32_t n, base, write, read, len;
  } cases[] = {
      {"shift before overflow", {1400, 100}, 512, 750, true, 512, 750, 750, 1, 1261},
      {"fits", {600, 0}, 300, 750, false, 300, 0, 600, 0, 900},
      {"long pass capped", {0, 0}, 2000, 750, false, 512, 0, 0, 0, 512},
      {"window above 1024 overflows after shift", {1400, 0}, 512, 1100, true, 512, 300, 1100, 1, 1611},
  };
  for (const auto& c : cases) {
    const RingStep p = plan_ring_step(c.st, c.waiting, c.window);
    EXPECT_EQ(p.shift, c.shift) << c.what;
    EXPECT_EQ(p.n, c.n) << c.what;
    EXPECT_EQ(p.base, c.base) << c.what;
    EXPECT_EQ(p.write, c.write) << c.what;
    EXPECT_EQ(p.read, c.read) << c.what;
    EXPECT_EQ(p.len, c.len) << c.what;
  }
  // The last plan needs more slots than the ring has: the chunk builder refuses it.
  const Hparams& hp = h.m().hparams;
  ASSERT_TRUE(causal_lm::kv_init(h.s().enc_kv, h.m().backends.primary, kEncoderRingSlots, hp.enc_n_heads,
                                 hp.enc_head_dim, hp.enc_n_layers, 0));
  LogCapture logs;
  EXPECT_EQ(build_encoder_chunk_graph(fresh(), h.m().weights, hp, h.s().enc_kv, 512, 1100, 1, 1611, true).graph, nullptr);
  EXPECT_TRUE(logs.contains(
      "voxtral_realtime enc-chunk: invalid arg (n_new=512 write_slot=1100 read_start=1 read_len=1611 n_ctx=1536)"));

  // Masks: a query sees itself and the window − 1 keys before it, never a later key.
  const RingStep p = plan_ring_step({1400, 100}, 512, 750);
  const int64_t done = p.base + p.write;
  std::vector<uint16_t> m;
  fill_window_mask(m, done, p.n, p.base + p.read, p.len, 750);
  for (int32_t i = 0; i < p.n; i += 37)
    for (int32_t j = 0; j < p.len; ++j) {
      const int64_t back = (done + i) - (p.base + p.read + j);
      const bool open = vt::fp16_to_fp32(m[static_cast<size_t>(i) * static_cast<size_t>(p.len) + static_cast<size_t>(j)]) == 0.0f;
      EXPECT_EQ(open, back >= 0 && back < 750) << i << "," << j;
    }
}

}  // namespace
}  // namespace transcribe::voxtral_realtime::test
