// Kernels split over threads: on sizes large enough to be shared by every thread of the job (small
// nodes run on one thread), each gives the one-thread result bit for bit (F32 products within
// rounding), however many threads take its chunks.
#include <cmath>
#include <cstring>

#include "op_check.h"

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

}  // namespace
}  // namespace vt::test
