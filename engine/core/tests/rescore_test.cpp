// The rescoring hook and scorer: installation and the hook call, snapshots that outlive their
// model, the vocabulary cache, greedy piece encoding, and candidate scores against a plain
// per-candidate recomputation.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "rescore.h"

namespace transcribe {
namespace {

constexpr int H = 4, L = 2, E = 6, V = 5;  // prediction vocabulary 0 … 4, blank 4

std::vector<float> rnd(std::mt19937& rng, size_t n, float s) {
  std::uniform_real_distribution<float> d(-s, s);
  std::vector<float> v(n);
  for (auto& x : v) x = d(rng);
  return v;
}

std::shared_ptr<RescoreDecoderWeights> weights(unsigned seed) {
  std::mt19937 rng(seed);
  auto d = std::make_shared<RescoreDecoderWeights>();
  d->H = H;
  d->L = L;
  d->E = E;
  d->V = V;
  d->pred_vocab = V;
  d->blank = V - 1;
  d->embed = rnd(rng, size_t(V) * H, 0.8f);
  for (int l = 0; l < L; ++l) {
    d->wx.push_back(rnd(rng, 4 * H * H, 0.6f));
    d->wh.push_back(rnd(rng, 4 * H * H, 0.6f));
    d->bias.push_back(rnd(rng, 4 * H, 0.2f));
  }
  d->joint_pred_w = rnd(rng, E * H, 0.7f);
  d->joint_pred_b = rnd(rng, E, 0.1f);
  d->joint_out_w = rnd(rng, V * E, 0.9f);
  d->joint_out_b = rnd(rng, V, 0.1f);
  d->joint_enc_bias = rnd(rng, E, 0.3f);
  return d;
}

using State = std::vector<float>;  // layers × (h, c)

State lstm_step(const RescoreDecoderWeights& d, const State& s, int token) {
  State out(s.size());
  std::vector<float> x(d.embed.begin() + token * H, d.embed.begin() + (token + 1) * H);
  for (int l = 0; l < L; ++l) {
    const float* h = s.data() + 2 * H * l;
    const float* c = h + H;
    for (int k = 0; k < H; ++k) {
      float g[4];
      for (int q = 0; q < 4; ++q) {
        double a = d.bias[l][q * H + k];
        for (int j = 0; j < H; ++j) a += d.wx[l][(q * H + k) * H + j] * x[j] + d.wh[l][(q * H + k) * H + j] * h[j];
        g[q] = float(a);
      }
      const auto sg = [](float v) { return 1.0f / (1.0f + std::exp(-v)); };
      const float cn = sg(g[1]) * c[k] + sg(g[0]) * std::tanh(g[2]);
      out[2 * H * l + H + k] = cn;
      out[2 * H * l + k] = sg(g[3]) * std::tanh(cn);
    }
    x.assign(out.begin() + 2 * H * l, out.begin() + 2 * H * l + H);
  }
  return out;
}

// log P(· | state, encoder row) over the V outputs.
std::vector<double> joint(const RescoreDecoderWeights& d, const State& s, const float* enc) {
  std::vector<double> hidden(E), logit(V);
  const float* h = s.data() + 2 * H * (L - 1);
  for (int e = 0; e < E; ++e) {
    double p = d.joint_pred_b[e];
    for (int j = 0; j < H; ++j) p += d.joint_pred_w[e * H + j] * h[j];
    hidden[e] = std::max(0.0, p + enc[e]);
  }
  double m = -1e30;
  for (int v = 0; v < V; ++v) {
    double a = d.joint_out_b[v];
    for (int e = 0; e < E; ++e) a += d.joint_out_w[v * E + e] * hidden[e];
    logit[v] = a;
    m = std::max(m, a);
  }
  double z = 0;
  for (double a : logit) z += std::exp(a - m);
  for (double& a : logit) a -= m + std::log(z);
  return logit;
}

class RescoreTest : public testing::Test {
 protected:
  void SetUp() override {
    auto src = std::make_shared<RescoreSource>();
    src->model_id = 101;
    src->model_name = "tiny-transducer";
    src->decoder = weights(5);
    auto tok = std::make_shared<Tokenizer>();
    tok->tokenizer_set_vocab({"\xE2\x96\x81he", "llo", "\xE2\x96\x81", "h", "e", "l", "o", "ll", "\xE2\x96\x81hello"},
                             -1, -1, -1, -1);
    src->tokenizer = tok;
    source = src;
    // A decode of tokens 1, 3, 2 over 6 frames, with its state history.
    std::mt19937 rng(9);
    encoder = rnd(rng, size_t(6) * E, 1.0f);
    hyp = {{1, 0.9f, 0, 1}, {3, 0.8f, 2, 1}, {2, 0.7f, 4, 1}};
    State s(2 * H * L, 0.0f);
    for (const auto& t : hyp) {
      history.insert(history.end(), s.begin(), s.end());
      s = lstm_step(*source->decoder, s, t.id);
    }
    history.insert(history.end(), s.begin(), s.end());
  }
  void TearDown() override { vireth_rescore_set_hook(nullptr, nullptr, nullptr); }

  // Runs the install → decode → hook flow and returns the snapshot the hook took.
  RescoreSnapshot* snapshot_via_hook() {
    static RescoreSnapshot* taken = nullptr;
    taken = nullptr;
    vireth_rescore_set_hook([](void*, const char* name) -> int32_t { return std::string(name) == "tiny-transducer"; },
                            [](void*, const RescoreContext* ctx) { taken = vireth_rescore_snapshot(ctx); }, nullptr);
    RescoreRecorder rec;
    RescoreState st;
    RescoreRecorder* r = rescore_install(source, 80.0, 1, &rec, &st);
    EXPECT_NE(r, nullptr);
    if (r == nullptr) return nullptr;
    r->states = history;
    r->count = static_cast<int32_t>(hyp.size() + 1);
    r->callback(r->user_data, r, encoder.data(), 6, &hyp);
    EXPECT_EQ(st.recorder, nullptr);
    return taken;
  }

  // Plain recomputation of one candidate after `anchor` inside frames [first, last].
  double reference(int anchor, const std::vector<int32_t>& cand, int first, int last) {
    const RescoreDecoderWeights& d = *source->decoder;
    State s(history.begin() + anchor * 2 * H * L, history.begin() + (anchor + 1) * 2 * H * L);
    std::vector<State> states{s};
    for (int32_t t : cand) states.push_back(lstm_step(d, states.back(), t));
    const int T = last - first + 1, U = static_cast<int>(cand.size());
    const auto lp = [&](int t, int u) { return joint(d, states[u], encoder.data() + (first + t) * E); };
    std::vector<std::vector<double>> a(T, std::vector<double>(U + 1, -INFINITY));
    const auto la = [](double x, double y) {
      if (x == -INFINITY) return y;
      if (y == -INFINITY) return x;
      return std::max(x, y) + std::log1p(std::exp(-std::fabs(x - y)));
    };
    for (int t = 0; t < T; ++t)
      for (int u = 0; u <= U; ++u) {
        if (t == 0 && u == 0) {
          a[0][0] = 0;
          continue;
        }
        double v = -INFINITY;
        if (t > 0) v = a[t - 1][u] + lp(t - 1, u)[d.blank];
        if (u > 0) v = la(v, a[t][u - 1] + lp(t, u - 1)[cand[u - 1]]);
        a[t][u] = v;
      }
    return a[T - 1][U] + lp(T - 1, U)[d.blank];
  }

  std::shared_ptr<const RescoreSource> source;
  std::vector<float> encoder, history;
  std::vector<EmittedToken> hyp;
};

TEST_F(RescoreTest, InstallNeedsAcceptAndHook) {
  RescoreRecorder rec;
  RescoreState st;
  EXPECT_EQ(rescore_install(source, 80.0, 1, &rec, &st), nullptr);  // nothing registered
  vireth_rescore_set_hook([](void*, const char*) -> int32_t { return 0; }, [](void*, const RescoreContext*) {},
                          nullptr);
  EXPECT_EQ(rescore_install(source, 80.0, 1, &rec, &st), nullptr);  // declined
  static int hook_calls = 0;
  vireth_rescore_set_hook([](void*, const char*) -> int32_t { return 1; },
                          [](void*, const RescoreContext*) { ++hook_calls; }, nullptr);
  ASSERT_NE(rescore_install(source, 80.0, 1, &rec, &st), nullptr);
  vireth_rescore_set_hook([](void*, const char*) -> int32_t { return 1; }, nullptr, nullptr);
  rec.callback(rec.user_data, &rec, encoder.data(), 6, &hyp);  // hook switched off since: no call
  EXPECT_EQ(hook_calls, 0);
}

TEST_F(RescoreTest, SnapshotCopiesTheDecodeAndOutlivesTheModel) {
  RescoreSnapshot* snap = snapshot_via_hook();
  ASSERT_NE(snap, nullptr);
  source.reset();  // the model is gone; the snapshot keeps what it reads
  int32_t ids[8];
  // Greedy pair merging with equal scores: "ll", then "llo"; no pair joins "▁", "h", "e" further.
  ASSERT_EQ(vireth_rescore_encode(snap, "hello", ids, 8), 4);
  EXPECT_EQ(std::vector<int32_t>(ids, ids + 4), (std::vector<int32_t>{2, 3, 4, 1}));
  std::vector<float> s(1), lm(1);
  const int32_t lens[] = {2}, toks[] = {3, 2};
  RescoreGroupInput g{1, 0, 5, 1, lens, toks};
  EXPECT_EQ(vireth_rescore_score(snap, &g, 1, s.data(), lm.data(), nullptr, 0), 0);
  EXPECT_TRUE(std::isfinite(s[0]));
  vireth_rescore_snapshot_free(snap);
  EXPECT_EQ(vireth_rescore_snapshot(nullptr), nullptr);
}

TEST_F(RescoreTest, ScoresMatchThePlainRecomputation) {
  RescoreSnapshot* snap = snapshot_via_hook();
  ASSERT_NE(snap, nullptr);
  // Group 0 after anchor 1 (the hypothesis continues 3, 2); group 1 at the end of the utterance.
  const int32_t lens0[] = {2, 1, 0, 3}, toks0[] = {3, 2, 0, 2, 2, 1};
  const int32_t lens1[] = {1, 2}, toks1[] = {0, 1, 1};
  RescoreGroupInput g[2] = {{1, 1, 4, 4, lens0, toks0}, {3, 4, 99, 2, lens1, toks1}};
  std::vector<float> s(6, 42.0f), lm(6);
  size_t cols = 0;
  ASSERT_EQ(vireth_rescore_score(snap, g, 2, s.data(), lm.data(), &cols, 0), 0);
  const double want[6] = {reference(1, {3, 2}, 1, 4), reference(1, {0}, 1, 4), reference(1, {}, 1, 4),
                          reference(1, {2, 2, 1}, 1, 4), reference(3, {0}, 4, 5), reference(3, {1, 1}, 4, 5)};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(s[i], want[i], 1e-4) << i;
  EXPECT_EQ(lm[2], 0.0f);  // empty candidate
  EXPECT_GT(cols, 0u);
  vireth_rescore_snapshot_free(snap);
}

TEST_F(RescoreTest, FailuresLeaveOutputsUntouched) {
  RescoreSnapshot* snap = snapshot_via_hook();
  ASSERT_NE(snap, nullptr);
  const int32_t lens[] = {1}, toks[] = {0}, bad_tok[] = {7};
  struct Case {
    RescoreGroupInput g;
  } cases[] = {{{4, 0, 5, 1, lens, toks}}, {{0, 0, 5, 1, lens, bad_tok}}, {{0, 6, 9, 1, lens, toks}}};
  for (const auto& c : cases) {
    float s = 7.0f, lm = 7.0f;
    EXPECT_EQ(vireth_rescore_score(snap, &c.g, 1, &s, &lm, nullptr, 0), -1);
    EXPECT_EQ(s, 7.0f);
    EXPECT_EQ(lm, 7.0f);
  }
  float s = 0, lm = 0;
  RescoreGroupInput ok{0, 0, 5, 1, lens, toks};
  // A budget of one microsecond is spent before the first LSTM level: −2, outputs untouched.
  s = lm = 5.0f;
  EXPECT_EQ(vireth_rescore_score(snap, &ok, 1, &s, &lm, nullptr, 1), -2);
  EXPECT_EQ(s, 5.0f);
  EXPECT_EQ(vireth_rescore_score(snap, &ok, 1, &s, &lm, nullptr, 0), 0);  // no budget: never −2
  EXPECT_EQ(vireth_rescore_score(snap, &ok, 0, &s, &lm, nullptr, 0), -1);
  EXPECT_EQ(vireth_rescore_score(nullptr, &ok, 1, &s, &lm, nullptr, 0), -1);
  vireth_rescore_snapshot_free(snap);
}

TEST_F(RescoreTest, ViewPieceAndEncodeRules) {
  static char piece[16];
  static int32_t lengths[4];
  vireth_rescore_set_hook([](void*, const char*) -> int32_t { return 1; },
                          [](void*, const RescoreContext* ctx) {
                            lengths[0] = vireth_rescore_view_piece(ctx, 1, piece, 16);
                            lengths[1] = vireth_rescore_view_piece(ctx, 9, piece, 16);
                            lengths[2] = vireth_rescore_view_piece(ctx, 1, piece, 3);  // "llo" needs 4
                            lengths[3] = vireth_rescore_view_piece(ctx, 1, piece, 4);
                          },
                          nullptr);
  RescoreRecorder rec;
  RescoreState st;
  ASSERT_NE(rescore_install(source, 80.0, 1, &rec, &st), nullptr);
  rec.states = history;
  rec.callback(rec.user_data, &rec, encoder.data(), 6, &hyp);
  EXPECT_EQ(lengths[0], 3);
  EXPECT_EQ(lengths[1], -1);
  EXPECT_EQ(lengths[2], -1);
  EXPECT_EQ(lengths[3], 3);
  EXPECT_STREQ(piece, "llo");

  RescoreSnapshot* snap = snapshot_via_hook();
  ASSERT_NE(snap, nullptr);
  int32_t a[8], b[8];
  const int32_t na = vireth_rescore_encode(snap, "hello he", a, 8);
  const int32_t nb = vireth_rescore_encode(snap, "  hello   he ", b, 8);
  ASSERT_GT(na, 0);
  EXPECT_EQ(na, nb);
  EXPECT_TRUE(std::equal(a, a + na, b));
  EXPECT_EQ(vireth_rescore_encode(snap, "", a, 8), -1);
  EXPECT_EQ(vireth_rescore_encode(snap, "   ", a, 8), -1);
  EXPECT_EQ(vireth_rescore_encode(snap, "hello he", a, na - 1), -1);
  EXPECT_EQ(vireth_rescore_encode(snap, "xyz", a, 8), -1);
  vireth_rescore_snapshot_free(snap);
}

// The cache is keyed by the model's identity: another model gets its own vocabulary.
TEST_F(RescoreTest, VocabularyCachePerModelIdentity) {
  auto other = std::make_shared<RescoreSource>(*source);
  other->model_id = 202;
  auto tok = std::make_shared<Tokenizer>();
  tok->tokenizer_set_vocab({"zz", "llo"}, -1, -1, -1, -1);
  other->tokenizer = tok;
  static char piece[16];
  vireth_rescore_set_hook([](void*, const char*) -> int32_t { return 1; },
                          [](void*, const RescoreContext* ctx) { vireth_rescore_view_piece(ctx, 0, piece, 16); },
                          nullptr);
  for (const auto& [src, want] : {std::pair{source, std::string("\xE2\x96\x81he")}, std::pair{std::shared_ptr<const RescoreSource>(other), std::string("zz")}}) {
    RescoreRecorder rec;
    RescoreState st;
    ASSERT_NE(rescore_install(src, 80.0, 1, &rec, &st), nullptr);
    rec.states = history;
    rec.callback(rec.user_data, &rec, encoder.data(), 6, &hyp);
    EXPECT_EQ(std::string(piece), want);
  }
}

}  // namespace
}  // namespace transcribe

namespace transcribe {
namespace {

// The portable mode computes its products on the tensor layer's CPU back end with the same result.
TEST_F(RescoreTest, PortableModeGivesTheSameScores) {
  RescoreSnapshot* snap = snapshot_via_hook();
  ASSERT_NE(snap, nullptr);
  const int32_t lens[] = {2, 1}, toks[] = {3, 2, 0};
  RescoreGroupInput g{1, 0, 5, 2, lens, toks};
  float native[2], portable[2], lm_n[2], lm_p[2];
  ASSERT_EQ(vireth_rescore_score(snap, &g, 1, native, lm_n, nullptr, 0), 0);
  setenv("VIRETH_RESCORE_PORTABLE", "", 1);
  const int32_t st = vireth_rescore_score(snap, &g, 1, portable, lm_p, nullptr, 0);
  unsetenv("VIRETH_RESCORE_PORTABLE");
  ASSERT_EQ(st, 0);
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(native[i], portable[i], 1e-4);
    EXPECT_NEAR(lm_n[i], lm_p[i], 1e-4);
  }
  EXPECT_NEAR(native[0], reference(1, {3, 2}, 0, 5), 1e-4);
  vireth_rescore_snapshot_free(snap);
}

}  // namespace
}  // namespace transcribe
