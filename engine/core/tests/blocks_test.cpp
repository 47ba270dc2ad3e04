// The SAN-M and conformer blocks against the PyTorch reference on seeded random weights.
#include <gtest/gtest.h>

#include "conformer.h"
#include "graph_fixture.h"
#include "log_capture.h"
#include "reference_io.h"
#include "sanm.h"

namespace transcribe {
namespace {

class BlocksTest : public test::GraphFixture {
 protected:
  // A linear weight of n_in → n_out and its bias, registered with the reference under `name`.
  std::pair<vt::Tensor*, vt::Tensor*> linear(test::ReferenceCase& ref, const std::string& name, int64_t n_in,
                                             int64_t n_out) {
    vt::Tensor* w = random({n_in, n_out}, 1.0f / std::sqrt(float(n_in)));
    vt::Tensor* b = random({n_out}, 0.1f);
    ref.add(name + ".w", w);
    ref.add(name + ".b", b);
    return {w, b};
  }
  std::pair<vt::Tensor*, vt::Tensor*> norm(test::ReferenceCase& ref, const std::string& name, int64_t d) {
    vt::Tensor* w = random({d}, 0.2f);
    float* p = static_cast<float*>(w->data);
    for (int64_t i = 0; i < d; ++i) p[i] += 1.0f;
    vt::Tensor* b = random({d}, 0.1f);
    ref.add(name + ".w", w);
    ref.add(name + ".b", b);
    return {w, b};
  }
};

TEST_F(BlocksTest, SanmPreNormBlockMatchesReference) {
  for (int64_t B : {1, 2}) {
    const int64_t d = 16, T = 7, ff = 24;
    test::ReferenceCase ref;
    SanmLayerWeights w;
    SanmOptions o;
    o.n_heads = 4;
    o.d_att = d;
    o.fsmn_kernel = 5;
    std::tie(w.norm_attn_w, w.norm_attn_b) = norm(ref, "norm_attn", d);
    std::tie(w.qkv_w, w.qkv_b) = linear(ref, "qkv", d, 3 * d);
    std::tie(w.out_w, w.out_b) = linear(ref, "out", d, d);
    w.fsmn_w = random({5, 1, d}, 0.3f);
    ref.add("fsmn.w", w.fsmn_w);
    std::tie(w.norm_ffn_w, w.norm_ffn_b) = norm(ref, "norm_ffn", d);
    std::tie(w.fc1_w, w.fc1_b) = linear(ref, "fc1", d, ff);
    std::tie(w.fc2_w, w.fc2_b) = linear(ref, "fc2", ff, d);
    vt::Tensor* x = random({d, T, B}, 1.0f);
    ref.add("x", x, 3);
    ref.add_scalar("n_heads", 4);
    ref.add_scalar("kernel", 5);
    const auto want = ref.run("sanm");
    ASSERT_EQ(want.count("block"), 1u);
    test::expect_close(compute(pre_norm_block(ctx, x, w, o)), want.at("block"), 2e-4f);
    o.use_flash = true;
    test::expect_close(compute(pre_norm_block(ctx, x, w, o)), want.at("block"), 2e-3f);
  }
}

TEST_F(BlocksTest, FsmnKeepsLengthAndMaskedFramesAddOnlyThemselves) {
  const int64_t d = 4, T = 12;
  vt::Tensor* v = random({d, T, 1}, 1.0f);
  vt::Tensor* k = random({11, 1, d}, 0.5f);
  std::vector<float> m(static_cast<size_t>(T), 1.0f);
  m[11] = m[10] = 0.0f;
  vt::Tensor* mask = filled({1, T, 1}, m);
  vt::Tensor* y = fsmn_memory(ctx, v, k, 11, mask);
  ASSERT_EQ(y->ne[1], T);
  const auto got = compute(y);
  // Frame 11 is masked: its memory is its own value plus what its unmasked neighbours bring.
  double conv = 0;
  for (int64_t j = 0; j < 11; ++j) {
    const int64_t src = 11 + j - 5;
    if (src >= 0 && src < 10) conv += at(k, j, 0, 0) * at(v, 0, src, 0);
  }
  EXPECT_NEAR(got[11 * d], conv + at(v, 0, 11, 0), 1e-5);
}

TEST(Sinusoidal, Table) {
  std::vector<float> t;
  sinusoidal_table(t, 512, 3);
  ASSERT_EQ(t.size(), 1536u);
  EXPECT_FLOAT_EQ(t[0], std::sin(1.0f));
  EXPECT_FLOAT_EQ(t[256], std::cos(1.0f));
  EXPECT_NEAR(t[512 + 255], std::sin(2.0 * std::exp(-std::log(10000.0))), 1e-7);
  sinusoidal_table(t, 3, 4);
  EXPECT_EQ(t, std::vector<float>(12, 0.0f));
}

TEST_F(BlocksTest, ConformerBlockMatchesReference) {
  const int64_t d = 16, H = 2, T = 6, ff = 32, K = 5;
  for (bool direct : {true, false}) {
    test::ReferenceCase ref;
    ConformerLayerWeights w;
    std::tie(w.ff1_norm_w, w.ff1_norm_b) = norm(ref, "ff1.norm", d);
    std::tie(w.ff1_l1_w, w.ff1_l1_b) = linear(ref, "ff1.l1", d, ff);
    std::tie(w.ff1_l2_w, w.ff1_l2_b) = linear(ref, "ff1.l2", ff, d);
    std::tie(w.att_norm_w, w.att_norm_b) = norm(ref, "att_norm", d);
    std::tie(w.linear_q_w, w.linear_q_b) = linear(ref, "q", d, d);
    std::tie(w.linear_k_w, w.linear_k_b) = linear(ref, "k", d, d);
    std::tie(w.linear_v_w, w.linear_v_b) = linear(ref, "v", d, d);
    std::tie(w.linear_out_w, w.linear_out_b) = linear(ref, "out", d, d);
    w.linear_pos_w = random({d, d}, 0.25f);
    ref.add("pos.w", w.linear_pos_w);
    w.pos_bias_u = random({d / H, H}, 0.2f);
    w.pos_bias_v = random({d / H, H}, 0.2f);
    ref.add("pos_bias_u", w.pos_bias_u);
    ref.add("pos_bias_v", w.pos_bias_v);
    std::tie(w.conv_norm_w, w.conv_norm_b) = norm(ref, "conv_norm", d);
    std::tie(w.pointwise1_w, w.pointwise1_b) = linear(ref, "pw1", d, 2 * d);
    w.depthwise_w = random({K, 1, d}, 0.4f);
    w.depthwise_b = random({d}, 0.1f);
    ref.add("dw.w", w.depthwise_w);
    ref.add("dw.b", w.depthwise_b);
    std::tie(w.bn_scale, w.bn_shift) = norm(ref, "bn", d);
    ref.add("bn.scale", w.bn_scale);
    ref.add("bn.shift", w.bn_shift);
    std::tie(w.pointwise2_w, w.pointwise2_b) = linear(ref, "pw2", d, d);
    std::tie(w.ff2_norm_w, w.ff2_norm_b) = norm(ref, "ff2.norm", d);
    std::tie(w.ff2_l1_w, w.ff2_l1_b) = linear(ref, "ff2.l1", d, ff);
    std::tie(w.ff2_l2_w, w.ff2_l2_b) = linear(ref, "ff2.l2", ff, d);
    std::tie(w.out_norm_w, w.out_norm_b) = norm(ref, "out_norm", d);
    vt::Tensor* x = random({d, T, 1}, 1.0f);
    vt::Tensor* pos = random({d, 2 * T - 1}, 1.0f);
    ref.add("x", x, 3);
    ref.add("pos", pos);
    ref.add_scalar("n_heads", H);
    ref.add_scalar("kernel", K);
    const auto want = ref.run("conformer");
    ASSERT_EQ(want.count("block"), 1u);

    ConformerBlockOptions o;
    o.d_model = d;
    o.n_heads = H;
    o.conv_kernel = K;
    o.conv.direct_pointwise = direct;
    o.conv.direct_depthwise = direct;
    std::vector<std::string> stages;
    BlockTap tap{[](void* u, const char* stage, vt::Tensor*) { static_cast<std::vector<std::string>*>(u)->push_back(stage); },
                 &stages};
    test::expect_close(compute(conformer_block(ctx, x, pos, w, o, &tap)), want.at("block"), 3e-4f);
    EXPECT_EQ(stages, (std::vector<std::string>{"after_ff1", "after_attn", "after_conv", "after_ff2", "out"}));
    o.use_flash = true;
    test::expect_close(compute(conformer_block(ctx, x, pos, w, o, nullptr)), want.at("block"), 3e-3f);
    // Attention in blocks of queries (three even blocks, then an uneven split) gives the same.
    for (int32_t block : {2, 4}) {
      o.att_query_block = block;
      for (bool flash : {false, true}) {
        o.use_flash = flash;
        test::expect_close(compute(conformer_block(ctx, x, pos, w, o, nullptr)), want.at("block"), flash ? 3e-3f : 3e-4f);
      }
    }
  }
}

// The attention's query blocks against one block for the other score forms: a window of left and
// right context (scores padded with -inf), a window wider than the utterance, a chunked mask and
// a batch with a padding mask.
TEST_F(BlocksTest, AttentionInQueryBlocksMatchesOneBlock) {
  const int64_t d = 16, H = 2, T = 9;
  ConformerLayerWeights w;
  w.linear_q_w = random({d, d}, 0.3f);
  w.linear_q_b = random({d}, 0.1f);
  w.linear_k_w = random({d, d}, 0.3f);
  w.linear_k_b = random({d}, 0.1f);
  w.linear_v_w = random({d, d}, 0.3f);
  w.linear_v_b = random({d}, 0.1f);
  w.linear_out_w = random({d, d}, 0.3f);
  w.linear_out_b = random({d}, 0.1f);
  w.linear_pos_w = random({d, d}, 0.3f);
  w.pos_bias_u = random({d / H, H}, 0.2f);
  w.pos_bias_v = random({d / H, H}, 0.2f);
  vt::Tensor* chunked = random({T, T}, 1.0f);
  float* cm = static_cast<float*>(chunked->data);
  for (int64_t i = 0; i < T; ++i)
    for (int64_t j = 0; j < T; ++j) cm[i * T + j] = j / 3 <= i / 3 ? 0.0f : -INFINITY;
  vt::Tensor* pad = random({T, 1, 1, 2}, 1.0f);
  float* pm = static_cast<float*>(pad->data);
  for (int64_t j = 0; j < 2 * T; ++j) pm[j] = j % T < (j < T ? T : 6) ? 0.0f : -INFINITY;
  struct Case {
    const char* label;
    int32_t left, right, mask_mode;
    vt::Tensor* chunked;
    vt::Tensor* pad;
    int64_t batch;
  };
  const Case cases[] = {
      {"unlimited", -1, -1, 0, nullptr, nullptr, 1}, {"window 3/1", 3, 1, 0, nullptr, nullptr, 1},
      {"window wider than the input", 12, 10, 0, nullptr, nullptr, 1}, {"chunked mask", -1, -1, 1, chunked, nullptr, 1},
      {"padded batch", -1, -1, 0, nullptr, pad, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    vt::Tensor* x = random({d, T, c.batch}, 1.0f);
    const int64_t L = c.left >= 0 ? c.left + c.right + 1 : 2 * T - 1;
    vt::Tensor* pos = random({d, L}, 1.0f);
    ConformerBlockOptions o;
    o.d_model = d;
    o.n_heads = H;
    o.att_context_left = c.left;
    o.att_context_right = c.right;
    o.att_mask_mode = c.mask_mode;
    o.chunked_mask = c.chunked;
    o.pad_mask = c.pad;
    for (bool flash : {false, true}) {
      o.use_flash = flash && c.pad == nullptr;
      o.att_query_block = T;
      const std::vector<float> whole = compute(rel_pos_mhsa(ctx, x, pos, w, o, nullptr, nullptr, nullptr));
      for (int32_t block : {1, 4}) {
        o.att_query_block = block;
        const std::vector<float> blocked = compute(rel_pos_mhsa(ctx, x, pos, w, o, nullptr, nullptr, nullptr));
        ASSERT_EQ(blocked.size(), whole.size());
        for (size_t i = 0; i < whole.size(); ++i) ASSERT_NEAR(blocked[i], whole[i], 1e-4f) << block << " at " << i;
      }
    }
  }
}

// A rectangular case (queries of a chunk over a longer key history) whose positional table does not
// span every distance is refused through the engine's log, not on standard error.
TEST_F(BlocksTest, RectangularAttentionWithAShortTableIsLogged) {
  test::LogCapture cap;
  vt::Tensor* keys = random({8, 6}, 1.0f);
  vt::Tensor* queries = random({8, 3}, 1.0f);
  vt::Tensor* pos = random({8, 5}, 1.0f);
  ConformerBlockOptions o;
  o.d_model = 8;
  o.n_heads = 2;
  EXPECT_EQ(rel_pos_mhsa(ctx, keys, pos, ConformerLayerWeights{}, o, queries, nullptr, nullptr), nullptr);
  EXPECT_TRUE(cap.contains("conformer rel_pos_mhsa: rectangular pos_emb length 5 != T_q + T_kv - 1 = 8"));
}

TEST_F(BlocksTest, RelShiftMovesEachRow) {
  const int64_t L = 5, Tq = 3;
  std::vector<float> v(static_cast<size_t>(L * Tq));
  for (size_t i = 0; i < v.size(); ++i) v[i] = float(i);
  vt::Tensor* x = filled({L, Tq, 1, 1}, v);
  const auto got = compute(rel_shift(ctx, x));
  for (int64_t i = 0; i < Tq; ++i)
    for (int64_t j = 0; j + Tq - 1 - i < L; ++j)
      EXPECT_EQ(got[static_cast<size_t>(i * L + j)], at(x, j + Tq - 1 - i, i)) << i << " " << j;
}

}  // namespace
}  // namespace transcribe

namespace transcribe {
namespace {

class PreEncodeTest : public test::GraphFixture {
 protected:
  PreEncodeWeights weights(int64_t ch, int64_t d, int64_t out_in) {
    PreEncodeWeights w;
    w.conv0_w = random({3, 3, 1, ch});
    w.conv0_b = random({ch}, 0.1f);
    w.conv2_w = random({3, 3, 1, ch});
    w.conv3_w = random({1, 1, ch, ch});
    w.conv5_w = random({3, 3, 1, ch});
    w.conv6_w = random({1, 1, ch, ch});
    w.out_w = random({out_in, d});
    w.out_b = random({d}, 0.1f);
    return w;
  }
};

TEST_F(PreEncodeTest, SubsamplingLengthsAndNames) {
  const int64_t n_mels = 16, ch = 4, d = 8;
  for (bool causal : {false, true}) {
    ConvPathFlags flags;
    flags.causal_downsampling = causal;
    const int64_t F = causal ? 3 : 2;  // 16 → 9 → 5 → 3 causal, 16 → 8 → 4 → 2 symmetric
    PreEncodeWeights w = weights(ch, d, F * ch);
    vt::Tensor* mel = random({16, n_mels, 1, 1}, 1.0f);
    PreEncodeMasks masks;
    vt::Tensor* y = conformer_pre_encode(ctx, w, mel, flags, "enc.pre", nullptr, &masks);
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y->ne[0], d);
    EXPECT_EQ(y->ne[1], causal ? 3 : 2);
    EXPECT_STREQ(vt::get_name(y), "enc.pre.out");
    ASSERT_NE(masks.s3, nullptr);
    EXPECT_STREQ(vt::get_name(masks.s1), "pre_encode.valid_mask.s1");
    EXPECT_EQ(masks.s3->ne[1], causal ? 3 : 2);
  }
}

TEST_F(PreEncodeTest, ComputesWithDirectAndUnfoldedDepthwise) {
  const int64_t n_mels = 16, ch = 3, d = 5;
  PreEncodeWeights w = weights(ch, d, 2 * ch);
  vt::Tensor* mel = random({16, n_mels, 1, 1}, 1.0f);
  ConvPathFlags direct, unfolded;
  unfolded.pre_encode_direct_depthwise = false;
  const auto a = compute(conformer_pre_encode(ctx, w, mel, direct, nullptr, nullptr, nullptr));
  const auto b = compute(conformer_pre_encode(ctx, w, mel, unfolded, nullptr, nullptr, nullptr));
  ASSERT_EQ(a.size(), size_t(d * 2));
  for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-4) << i;
}

TEST_F(PreEncodeTest, OutputWidthMismatchIsReported) {
  test::LogCapture cap;
  PreEncodeWeights w = weights(4, 8, 7);
  vt::Tensor* mel = random({16, 16, 1, 1}, 1.0f);
  EXPECT_EQ(conformer_pre_encode(ctx, w, mel, ConvPathFlags{}, nullptr, "parakeet", nullptr), nullptr);
  EXPECT_TRUE(cap.contains("parakeet encoder: pre_encode_in mismatch: F'*C=8 but out_w expects 7"));
}

}  // namespace
}  // namespace transcribe

namespace transcribe {
namespace {

TEST_F(BlocksTest, ShawBlockAttentionMatchesReference) {
  const int H = 2, dh = 4, c = 3, nb = 2, t_enc = 5;
  const int64_t d = 8, B = 1;
  test::ReferenceCase ref;
  ShawAttnWeights w;
  std::tie(w.norm_w, w.norm_b) = norm(ref, "norm", d);
  w.query_w = random({d, H * dh}, 0.4f);
  w.kv_w = random({d, 2 * H * dh}, 0.4f);
  w.rel_table = random({dh, 2 * c - 1}, 0.5f);
  std::tie(w.out_w, w.out_b) = linear(ref, "out", H * dh, d);
  ref.add("query.w", w.query_w);
  ref.add("kv.w", w.kv_w);
  ref.add("table", w.rel_table);
  vt::Tensor* x = random({d, t_enc, B}, 1.0f);
  ref.add("x", x, 3);
  vt::Tensor* dist = vt::new_tensor_2d(ctx, vt::Type::I32, c, c);
  std::vector<float> dist_f;
  for (int i = 0; i < c; ++i)
    for (int j = 0; j < c; ++j) {
      static_cast<int32_t*>(dist->data)[i * c + j] = j - i + c - 1;
      dist_f.push_back(float(j - i + c - 1));
    }
  ref.add_values("dist", {c, c}, dist_f);
  std::vector<float> mask(static_cast<size_t>(c * c * nb * B), 0.0f);
  mask[1] = -std::numeric_limits<float>::infinity();  // block 0: query 0 does not see key 1
  vt::Tensor* block_mask = filled({c, c, nb * B}, mask);
  ref.add_values("mask", {nb * B, c, c}, mask);
  for (auto [k, v] : {std::pair{"n_heads", H}, {"d_head", dh}, {"block", c}, {"n_blocks", nb}}) ref.add_scalar(k, float(v));
  const auto want = ref.run("shaw");
  ASSERT_EQ(want.count("block"), 1u);
  vt::Tensor* zero = filled({d, c * nb - t_enc, B}, std::vector<float>(static_cast<size_t>(d * (c * nb - t_enc) * B), 0.0f));
  const auto got = compute(granite_conformer::shaw_block_attn(ctx, x, zero, dist, block_mask, w, H, dh, 1e-5f, c, nb, t_enc));
  test::expect_close(got, want.at("block"), 2e-4f);
  test::LogCapture cap;
  EXPECT_EQ(granite_conformer::shaw_block_attn(ctx, x, nullptr, dist, block_mask, w, H, dh, 1e-5f, c, nb, t_enc), nullptr);
  EXPECT_TRUE(cap.contains("granite_conformer::shaw_block_attn: zero_pad is null but T_pad > T_enc"));
}

}  // namespace
}  // namespace transcribe
