// Test fixture for the operation checks: a context with data, seeded random tensors, and a check
// that computes a node with 1, 2, 3 and 4 threads and compares every element with a reference.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tensor/backend.h"
#include "tensor/graph.h"
#include "tensor/ops.h"
#include "tensor/quant.h"
#include "tensor/tensor.h"

namespace vt::test {

using Ref = std::function<double(int64_t, int64_t, int64_t, int64_t)>;

class OpCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = init({size_t{512} << 20, nullptr, false});
    cpu_ = backend_init_by_type(DeviceType::CPU, nullptr);
    ASSERT_NE(ctx_, nullptr);
    ASSERT_NE(cpu_, nullptr);
  }
  void TearDown() override {
    backend_free(cpu_);
    vt::free(ctx_);
  }

  // A tensor of uniform values in [lo, hi) (quantised types hold the rounded values).
  Tensor* rnd(Type type, std::vector<int64_t> ne, float lo = -1.0f, float hi = 1.0f) {
    ne.resize(4, 1);
    Tensor* t = new_tensor_4d(ctx_, type, ne[0], ne[1], ne[2], ne[3]);
    std::uniform_real_distribution<float> dist(lo, hi);
    if (get_type_traits(type)->traits->quantized) {
      std::vector<float> row(static_cast<size_t>(ne[0]));
      for (int64_t r = 0; r < nrows(t); ++r) {
        for (float& v : row) v = dist(rng_);
        get_type_traits(type)->from_float(row.data(), static_cast<char*>(t->data) + r * t->nb[1], ne[0]);
      }
      return t;
    }
    for (int64_t i3 = 0; i3 < ne[3]; ++i3)
      for (int64_t i2 = 0; i2 < ne[2]; ++i2)
        for (int64_t i1 = 0; i1 < ne[1]; ++i1)
          for (int64_t i0 = 0; i0 < ne[0]; ++i0) set_f32_nd(t, dist(rng_), i0, i1, i2, i3);
    return t;
  }

  Tensor* ids(Type type, std::vector<int64_t> ne, int64_t lo, int64_t hi) {
    ne.resize(4, 1);
    Tensor* t = new_tensor_4d(ctx_, type, ne[0], ne[1], ne[2], ne[3]);
    std::uniform_int_distribution<int64_t> dist(lo, hi - 1);
    for (int64_t i = 0; i < nelements(t); ++i) set_f32_nd(t, static_cast<float>(dist(rng_)), i);
    return t;
  }

  // Any element of a (quantised rows are converted).
 public:
  static double val(const Tensor* t, int64_t i0, int64_t i1 = 0, int64_t i2 = 0, int64_t i3 = 0) {
    const TypeConversions* tc = get_type_traits(t->type);
    if (tc->traits->quantized) {
      std::vector<float> row(static_cast<size_t>(t->ne[0]));
      tc->to_float(element_ptr(t, 0, i1, i2, i3), row.data(), t->ne[0]);
      return row[static_cast<size_t>(i0)];
    }
    return get_f32_nd(t, i0, i1, i2, i3);
  }

  // Every element of t as doubles, in logical order (index with at()); for references that read
  // elements many times.
  static std::vector<double> values(const Tensor* t) {
    std::vector<double> v;
    v.reserve(static_cast<size_t>(nelements(t)));
    std::vector<float> row(static_cast<size_t>(t->ne[0]));
    const TypeConversions* tc = get_type_traits(t->type);
    for (int64_t i3 = 0; i3 < t->ne[3]; ++i3)
      for (int64_t i2 = 0; i2 < t->ne[2]; ++i2)
        for (int64_t i1 = 0; i1 < t->ne[1]; ++i1) {
          if (tc->traits->quantized) tc->to_float(element_ptr(t, 0, i1, i2, i3), row.data(), t->ne[0]);
          for (int64_t i0 = 0; i0 < t->ne[0]; ++i0)
            v.push_back(tc->traits->quantized ? row[i0] : get_f32_nd(t, i0, i1, i2, i3));
        }
    return v;
  }
  static size_t at(const Tensor* t, int64_t i0, int64_t i1 = 0, int64_t i2 = 0, int64_t i3 = 0) {
    return static_cast<size_t>(((i3 * t->ne[2] + i2) * t->ne[1] + i1) * t->ne[0] + i0);
  }

 protected:

  // `fit`: the back end may take fewer threads for a graph of small nodes; off, every count asked
  // for splits the nodes.
  Status compute(Tensor* out, int threads, bool fit = false) {
    Graph* g = new_graph_custom(ctx_, 4096, false);
    build_forward_expand(g, out);
    backend_set_n_threads(cpu_, threads);
    backend_cpu_set_fit_threads(cpu_, fit);
    return backend_graph_compute(cpu_, g);
  }

  // Computes `out` with 1, 2, 3 and 4 threads (3 splits most sizes unevenly); each element must be
  // within tol (absolute plus relative) of ref; the thread counts must agree within tol too.
  void check(Tensor* out, const Ref& ref, double tol = 1e-5) {
    ASSERT_NE(out, nullptr);
    std::vector<float> first;
    for (int threads : {1, 2, 3, 4}) {
      ASSERT_EQ(compute(out, threads), Status::Success);
      std::vector<float> got;
      int bad = 0;
      for (int64_t i3 = 0; i3 < out->ne[3]; ++i3)
        for (int64_t i2 = 0; i2 < out->ne[2]; ++i2)
          for (int64_t i1 = 0; i1 < out->ne[1]; ++i1)
            for (int64_t i0 = 0; i0 < out->ne[0]; ++i0) {
              const double v = get_f32_nd(out, i0, i1, i2, i3);
              const double want = ref(i0, i1, i2, i3);
              got.push_back(static_cast<float>(v));
              const bool ok = std::isinf(want) ? v == want : std::fabs(v - want) <= tol * (1 + std::fabs(want));
              if (!ok && bad++ < 5)
                ADD_FAILURE() << op_name(out->op) << " threads " << threads << " at [" << i0 << "," << i1 << ","
                              << i2 << "," << i3 << "]: got " << v << ", want " << want;
            }
      if (first.empty()) {
        first = got;
      } else {
        for (size_t i = 0; i < got.size(); ++i) {
          if (got[i] == first[i]) continue;  // equal infinities included
          ASSERT_NEAR(got[i], first[i], tol * (1 + std::fabs(first[i]))) << "1 vs " << threads << " threads at " << i;
        }
      }
    }
  }

  Context* ctx_ = nullptr;
  Backend* cpu_ = nullptr;
  std::mt19937 rng_{1234};
};

}  // namespace vt::test
