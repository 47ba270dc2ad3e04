// Kernels split over threads: on sizes large enough to be shared by every thread of the job (small
// nodes run on one thread), each gives the one-thread result bit for bit (F32 products within
// rounding), however many threads take its chunks.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "op_check.h"
#include "tensor/cpu_ops.h"

namespace vt::test {
namespace {

class SplitOps : public OpCheck {
 public:  // for the builders of the cases
  using OpCheck::ctx_;
  using OpCheck::ids;
  using OpCheck::rnd;

 protected:
  // Every byte of out computed with `threads` threads.
  std::vector<char> bytes_with(Tensor* out, int threads) {
    EXPECT_EQ(compute(out, threads), Status::Success);
    const char* p = static_cast<const char*>(out->data);
    return std::vector<char>(p, p + nbytes(out));
  }
};

TEST_F(SplitOps, EveryThreadCountGivesTheOneThreadResult) {
  struct Case {
    const char* name;
    std::function<Tensor*(SplitOps&)> build;
    // OpenBLAS rounds a block of columns or rows differently from the whole product: F32 products
    // agree within rounding only.
    bool exact = true;
  };
  // Large enough that the node is shared: more than 16384 elements read and written.
  const Case cases[] = {
      {"cont of a transpose", [](SplitOps& t) { return cont(t.ctx_, transpose(t.ctx_, t.rnd(Type::F32, {150, 130}))); }},
      {"cast to F16 of a permuted view",
       [](SplitOps& t) { return cast(t.ctx_, permute(t.ctx_, t.rnd(Type::F32, {30, 20, 40}), 2, 0, 1, 3), Type::F16); }},
      {"copy of a quantised tensor",
       [](SplitOps& t) { return cont(t.ctx_, t.rnd(Type::Q8_0, {256, 90})); }},
      {"copy between shapes",
       [](SplitOps& t) { return cpy(t.ctx_, t.rnd(Type::F32, {100, 210}), new_tensor_2d(t.ctx_, Type::F32, 70, 300)); }},
      {"get_rows", [](SplitOps& t) { return get_rows(t.ctx_, t.rnd(Type::F16, {200, 50}), t.ids(Type::I32, {120}, 0, 50)); }},
      {"set_rows",
       [](SplitOps& t) {
         Tensor* at = new_tensor_1d(t.ctx_, Type::I64, 100);  // distinct rows, written in any order
         for (int64_t i = 0; i < 100; ++i) static_cast<int64_t*>(at->data)[i] = (i * 7) % 150;
         return set_rows(t.ctx_, t.rnd(Type::F16, {200, 150}), t.rnd(Type::F32, {200, 100}), at);
       }},
      {"concat", [](SplitOps& t) { return concat(t.ctx_, t.rnd(Type::F32, {90, 100}), t.rnd(Type::F32, {90, 120}), 1); }},
      {"pad", [](SplitOps& t) { return pad_ext(t.ctx_, t.rnd(Type::F32, {100, 90, 2}), 3, 2, 1, 4, 0, 1, 0, 0); }},
      {"fill", [](SplitOps& t) { return fill(t.ctx_, t.rnd(Type::F32, {300, 70}), 0.25f); }},
      {"repeat", [](SplitOps& t) { return repeat(t.ctx_, t.rnd(Type::F32, {50, 1, 3}), t.rnd(Type::F32, {150, 40, 3})); }},
      {"argmax", [](SplitOps& t) { return argmax(t.ctx_, t.rnd(Type::F32, {90, 300})); }},
      {"add with broadcast", [](SplitOps& t) { return add(t.ctx_, t.rnd(Type::F32, {130, 70, 3}), t.rnd(Type::F32, {130, 1, 3})); }},
      {"mul of a transposed operand",
       [](SplitOps& t) { return mul(t.ctx_, transpose(t.ctx_, t.rnd(Type::F32, {90, 200})), t.rnd(Type::F32, {200, 90})); }},
      {"silu", [](SplitOps& t) { return silu(t.ctx_, t.rnd(Type::F32, {333, 77}, -8, 8)); }},
      {"scale of a strided view", [](SplitOps& t) { return scale(t.ctx_, transpose(t.ctx_, t.rnd(Type::F32, {120, 170})), 3.0f); }},
      {"glu", [](SplitOps& t) { return glu(t.ctx_, t.rnd(Type::F32, {260, 90}), GluOp::GeluErf, false); }},
      {"norm", [](SplitOps& t) { return norm(t.ctx_, t.rnd(Type::F32, {300, 90}), 1e-5f); }},
      {"rms_norm of a transposed view", [](SplitOps& t) { return rms_norm(t.ctx_, transpose(t.ctx_, t.rnd(Type::F32, {90, 300})), 1e-5f); }},
      {"group_norm", [](SplitOps& t) { return group_norm(t.ctx_, t.rnd(Type::F32, {40, 30, 32, 2}), 8, 1e-5f); }},
      {"soft_max_ext with a mask",
       [](SplitOps& t) { return soft_max_ext(t.ctx_, t.rnd(Type::F32, {180, 60, 4}), t.rnd(Type::F16, {180, 60}), 0.5f, 0.0f); }},
      {"log_soft_max", [](SplitOps& t) { return log_soft_max(t.ctx_, t.rnd(Type::F32, {500, 70}, -20, 20)); }},
      {"rope_ext",
       [](SplitOps& t) {
         return rope_ext(t.ctx_, t.rnd(Type::F32, {64, 8, 50}), t.ids(Type::I32, {50}, 0, 1000), nullptr, 48, kRopeModeNeox, 4096,
                         10000.0f, 1.0f, 0.0f, 1.0f, 32.0f, 1.0f);
       }},
      {"im2col 1-D", [](SplitOps& t) { return im2col(t.ctx_, t.rnd(Type::F32, {3, 16, 8}), t.rnd(Type::F32, {600, 16, 2}), 1, 0, 1, 0, 1, 0, false, Type::F32); }},
      {"im2col 2-D to F16",
       [](SplitOps& t) { return im2col(t.ctx_, t.rnd(Type::F32, {3, 3, 8, 4}), t.rnd(Type::F32, {40, 30, 8}), 2, 2, 1, 1, 1, 1, true, Type::F16); }},
      {"conv_2d of few input channels",
       [](SplitOps& t) { return conv_2d(t.ctx_, t.rnd(Type::F16, {3, 3, 2, 24}), t.rnd(Type::F32, {300, 20, 2}), 2, 2, 1, 1, 1, 1); }},
      {"conv_2d_dw_direct",
       [](SplitOps& t) { return conv_2d_dw_direct(t.ctx_, t.rnd(Type::F16, {3, 3, 1, 24}), t.rnd(Type::F32, {30, 20, 24, 2}), 1, 1, 1, 1, 1, 1); }},
      {"mul_mat by columns", [](SplitOps& t) { return mul_mat(t.ctx_, t.rnd(Type::F32, {96, 70}), t.rnd(Type::F32, {96, 300})); }, false},
      {"mul_mat by rows in batches",
       [](SplitOps& t) { return mul_mat(t.ctx_, t.rnd(Type::F32, {64, 400, 2}), t.rnd(Type::F32, {64, 40, 4})); }, false},
      {"mul_mat of converted tiles", [](SplitOps& t) { return mul_mat(t.ctx_, t.rnd(Type::Q5_1, {256, 300}), t.rnd(Type::F32, {256, 80})); }},
      {"mul_mat with integer dots of converted columns",
       [](SplitOps& t) { return mul_mat(t.ctx_, t.rnd(Type::Q4_K, {256, 200}), t.rnd(Type::F16, {256, 24})); }},
      {"mul_mat of a few vectors", [](SplitOps& t) { return mul_mat(t.ctx_, t.rnd(Type::F16, {128, 500}), t.rnd(Type::F32, {128, 3})); }},
      {"flash_attn_ext",
       [](SplitOps& t) {
         return flash_attn_ext(t.ctx_, t.rnd(Type::F32, {64, 70, 4}), t.rnd(Type::F16, {64, 90, 2}), t.rnd(Type::F16, {64, 90, 2}),
                               t.rnd(Type::F16, {90, 70}), 0.125f, 0.0f, 0.0f);
       }},
      {"flash_attn_ext of a step over spans of keys",
       [](SplitOps& t) {
         // Keys and values of 1499 positions with their 6 heads side by side, as a decoder's cache.
         Tensor* k = permute(t.ctx_, t.rnd(Type::F16, {64, 6, 1499}), 0, 2, 1, 3);
         Tensor* v = permute(t.ctx_, t.rnd(Type::F16, {64, 6, 1499}), 0, 2, 1, 3);
         return flash_attn_ext(t.ctx_, t.rnd(Type::F32, {64, 1, 6}), k, v, t.rnd(Type::F16, {1499, 1}), 0.125f, 0.0f, 0.0f);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tensor* out = c.build(*this);
    ASSERT_NE(out, nullptr);
    const std::vector<char> one = bytes_with(out, 1);
    for (int threads : {2, 3, 4, 7}) {
      // Cleared first, so that a chunk no thread computed shows (views may keep rows unwritten).
      if (!out->view_src) std::memset(out->data, 0x7f, nbytes(out));
      const std::vector<char> got = bytes_with(out, threads);
      if (c.exact) {
        EXPECT_TRUE(got == one) << threads << " threads";
        continue;
      }
      const auto* x = reinterpret_cast<const float*>(got.data());
      const auto* y = reinterpret_cast<const float*>(one.data());
      for (size_t i = 0; i < got.size() / sizeof(float); ++i)
        ASSERT_NEAR(x[i], y[i], 1e-5 * (1 + std::fabs(y[i]))) << threads << " threads at " << i;
    }
  }
}

// A graph of small nodes (a small model's layer) on many threads, which the back end gives fewer
// of them, and the same graph with a product of a few columns, which keeps them all: the one-thread
// result either way (F32 products within rounding).
TEST_F(SplitOps, AGraphOfSmallNodesOnFewerThreadsGivesTheOneThreadResult) {
  for (const int64_t columns : {100, 4}) {
    SCOPED_TRACE(columns);
    Tensor* x = rnd(Type::F32, {64, columns});
    Tensor* h = silu(ctx_, norm(ctx_, mul_mat(ctx_, rnd(Type::F32, {64, 96}), x), 1e-5f));
    Tensor* out = add(ctx_, mul_mat(ctx_, rnd(Type::Q8_0, {96, 64}), h), x);
    ASSERT_EQ(compute(out, 1), Status::Success);
    const std::vector<float> one(static_cast<const float*>(out->data), static_cast<const float*>(out->data) + nelements(out));
    for (int threads : {3, 8, 16}) {
      std::memset(out->data, 0x7f, nbytes(out));
      ASSERT_EQ(compute(out, threads, true), Status::Success) << threads << " threads";
      const auto* got = static_cast<const float*>(out->data);
      for (size_t i = 0; i < one.size(); ++i) ASSERT_NEAR(got[i], one[i], 1e-4 * (1 + std::fabs(one[i]))) << threads << " threads at " << i;
    }
  }
}

// Chunks of a node's own shares (next_own_chunk): whichever threads take part and in whatever
// order they ask, the chunks tile the items exactly once, and a thread that is never late takes
// exactly its own share. Threads ask in a seeded random order; some never ask (late or absent).
TEST(OwnChunks, TileTheItemsWhoeverTakesThem) {
  struct Case {
    int64_t n, chunk;
    int nth;
    std::vector<int> absent;
  };
  const Case cases[] = {
      {4096, 32, 4, {}},   {4096, 32, 4, {1, 3}}, {1000, 7, 3, {2}},  {5, 4, 4, {}},  {0, 8, 2, {}},
      {100, 1000, 4, {0}}, {999, 16, 20, {5}},    {3072, 16, 12, {}}, {1, 1, 1, {}},
      {int64_t{3} << 30, int64_t{1} << 28, 2, {1}},  // shares too long for the two-ended counters
  };
  std::mt19937 rng(7);
  for (const Case& c : cases) {
    for (int order = 0; order < 20; ++order) {
      SCOPED_TRACE(testing::Message() << c.n << " items, " << c.nth << " threads, order " << order);
      std::atomic<int64_t> counters[ComputeParams::kCounters] = {};
      std::vector<ComputeParams> params(static_cast<size_t>(c.nth));
      std::vector<ComputeParams::ShareCursor> cursors(params.size());
      std::vector<int> asking;
      for (int t = 0; t < c.nth; ++t) {
        params[t].ith = t;
        params[t].nth = c.nth;
        params[t].counter = counters;
        if (std::find(c.absent.begin(), c.absent.end(), t) == c.absent.end()) asking.push_back(t);
      }
      std::vector<std::pair<int64_t, int64_t>> got;
      while (!asking.empty()) {
        const size_t pick = rng() % asking.size();
        const int t = asking[pick];
        int64_t lo, hi;
        if (!params[t].next_own_chunk(c.n, c.chunk, &cursors[t], &lo, &hi)) {
          asking.erase(asking.begin() + static_cast<std::ptrdiff_t>(pick));
          continue;
        }
        ASSERT_LT(lo, hi);
        ASSERT_LE(hi - lo, c.chunk);
        got.emplace_back(lo, hi);
      }
      std::sort(got.begin(), got.end());
      int64_t next = 0;
      for (const auto& [lo, hi] : got) {
        ASSERT_EQ(lo, next);
        next = hi;
      }
      EXPECT_EQ(next, c.n);
    }
    // Threads asking in turn, with shares of whole chunks, each take exactly their own share.
    const int shares = std::min(c.nth, ComputeParams::kShares);
    if (!c.absent.empty() || c.nth > shares || c.n == 0 || c.n % (shares * c.chunk) != 0) continue;
    SCOPED_TRACE(testing::Message() << c.n << " items, " << c.nth << " threads in turn");
    const int64_t per = c.n / shares;
    std::atomic<int64_t> counters[ComputeParams::kCounters] = {};
    std::vector<ComputeParams::ShareCursor> cursors(static_cast<size_t>(c.nth));
    std::vector<int64_t> first(cursors.size(), -1), last(cursors.size(), -1), taken(cursors.size(), 0);
    for (bool any = true; any;) {
      any = false;
      for (int t = 0; t < c.nth; ++t) {
        ComputeParams p;
        p.ith = t;
        p.nth = c.nth;
        p.counter = counters;
        int64_t lo, hi;
        if (!p.next_own_chunk(c.n, c.chunk, &cursors[t], &lo, &hi)) continue;
        any = true;
        if (first[t] < 0) first[t] = lo;
        last[t] = hi;
        taken[t] += hi - lo;
      }
    }
    for (int t = 0; t < shares; ++t) {
      EXPECT_EQ(first[t], t * per) << "thread " << t;
      EXPECT_EQ(last[t], (t + 1) * per) << "thread " << t;
      EXPECT_EQ(taken[t], per) << "thread " << t;
    }
  }
}

}  // namespace
}  // namespace vt::test
