// Test fixture for graph builders: a context with data, seeded inputs, and computation on the
// CPU back end.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "tensor/backend.h"
#include "tensor/graph.h"
#include "tensor/ops.h"
#include "tensor/tensor.h"

namespace transcribe::test {

class GraphFixture : public testing::Test {
 protected:
  void SetUp() override {
    ctx = vt::init({size_t(64) << 20, nullptr, false});
    cpu = vt::backend_init_by_type(vt::DeviceType::CPU, nullptr);
    ASSERT_NE(ctx, nullptr);
    ASSERT_NE(cpu, nullptr);
  }
  void TearDown() override {
    vt::backend_free(cpu);
    vt::free(ctx);
  }

  // An F32 tensor filled with seeded values in [−scale, scale].
  vt::Tensor* random(std::vector<int64_t> ne, float scale = 0.5f) {
    vt::Tensor* t = vt::new_tensor(ctx, vt::Type::F32, static_cast<int>(ne.size()), ne.data());
    std::uniform_real_distribution<float> d(-scale, scale);
    float* p = static_cast<float*>(t->data);
    for (int64_t i = 0; i < vt::nelements(t); ++i) p[i] = d(rng);
    return t;
  }
  vt::Tensor* filled(std::vector<int64_t> ne, const std::vector<float>& values) {
    vt::Tensor* t = vt::new_tensor(ctx, vt::Type::F32, static_cast<int>(ne.size()), ne.data());
    std::memcpy(t->data, values.data(), values.size() * sizeof(float));
    return t;
  }
  // Computes `out` and returns its values in memory order.
  std::vector<float> compute(vt::Tensor* out) {
    EXPECT_NE(out, nullptr);
    if (out == nullptr) return {};
    vt::Graph* g = vt::new_graph(ctx);
    vt::build_forward_expand(g, out);
    EXPECT_EQ(vt::backend_graph_compute(cpu, g), vt::Status::Success);
    std::vector<float> v(static_cast<size_t>(vt::nelements(out)));
    vt::Tensor* c = out;
    EXPECT_TRUE(vt::is_contiguous(c));
    std::memcpy(v.data(), c->data, v.size() * sizeof(float));
    return v;
  }
  static float at(const vt::Tensor* t, int64_t i0, int64_t i1 = 0, int64_t i2 = 0, int64_t i3 = 0) {
    return vt::get_f32_nd(t, i0, i1, i2, i3);
  }

  vt::Context* ctx = nullptr;
  vt::Backend* cpu = nullptr;
  std::mt19937 rng{1234};
};

}  // namespace transcribe::test
