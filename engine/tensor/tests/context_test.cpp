// Contexts, names, lookup and iteration, context budgets, graphs.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tensor/graph.h"
#include "tensor/log.h"
#include "tensor/ops.h"
#include "tensor/tensor.h"

namespace vt {
namespace {

TEST(Context, MetadataOnlyContextsMakeTensorsWithoutData) {
  Context* ctx = init({4 * tensor_overhead() + 256, nullptr, true});
  ASSERT_NE(ctx, nullptr);
  Tensor* a = new_tensor_2d(ctx, Type::Q4_K, 512, 3);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->data, nullptr);
  EXPECT_EQ(a->nb[0], 144u);
  EXPECT_EQ(a->nb[1], 288u);
  EXPECT_EQ(nbytes(a), 864u);
  EXPECT_NE(new_tensor_1d(ctx, Type::F32, 1), nullptr);
  EXPECT_NE(new_tensor_1d(ctx, Type::F32, 1), nullptr);
  EXPECT_NE(new_tensor_1d(ctx, Type::F32, 1), nullptr);
  EXPECT_EQ(new_tensor_1d(ctx, Type::F32, 1), nullptr) << "the fifth tensor does not fit";
  EXPECT_EQ(new_tensor_1d(ctx, Type::Q8_0, 33), nullptr) << "not a whole block";
  vt::free(ctx);
}

TEST(Context, SizesWhoseByteCountOverflowsAreRefused) {
  Context* ctx = init({16 * tensor_overhead(), nullptr, true});
  const int64_t big = int64_t{1} << 40;
  EXPECT_EQ(new_tensor_4d(ctx, Type::F32, big, big, 1, 1), nullptr);
  EXPECT_EQ(new_tensor_4d(ctx, Type::Q4_K, 256, big, big, 4), nullptr);
  EXPECT_EQ(new_tensor_2d(ctx, Type::F32, 4, -1), nullptr);
  EXPECT_NE(new_tensor_2d(ctx, Type::F32, big, 1), nullptr) << "large but representable (no data)";
  vt::free(ctx);
}

TEST(Log, TheHookReceivesTheLinesOfFailedBuilders) {
  static std::vector<std::pair<LogLevel, std::string>> lines;
  log_set([](LogLevel level, const char* text, void*) { lines.emplace_back(level, text); }, nullptr);
  Context* ctx = init({16 * tensor_overhead(), nullptr, true});
  EXPECT_EQ(mul_mat(ctx, new_tensor_2d(ctx, Type::F32, 8, 2), new_tensor_2d(ctx, Type::F32, 4, 2)), nullptr);
  log_set(nullptr, nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].first, LogLevel::Error);
  EXPECT_EQ(lines[0].second, "mul_mat: f32 [8, 2, 1, 1] and f32 [4, 2, 1, 1] cannot be multiplied\n");
  const int64_t t0 = time_us();
  EXPECT_GE(time_us(), t0);
  vt::free(ctx);
}

TEST(Context, DataContextsRefuseTensorsBeyondTheirMemory) {
  Context* ctx = init({tensor_overhead() * 2 + 1024, nullptr, false});
  ASSERT_NE(ctx, nullptr);
  Tensor* a = new_tensor_1d(ctx, Type::F32, 128);
  ASSERT_NE(a, nullptr);
  EXPECT_NE(a->data, nullptr);
  EXPECT_EQ(new_tensor_1d(ctx, Type::F32, 1024), nullptr);
  vt::free(ctx);
}

TEST(Context, NamesAreCutAt63AndFoundByNameInCreationOrder) {
  Context* ctx = init({64 * tensor_overhead(), nullptr, true});
  const std::string long_name(80, 'x');
  Tensor* a = set_name(new_tensor_1d(ctx, Type::F32, 4), long_name);
  EXPECT_EQ(std::string(get_name(a)), long_name.substr(0, 63));
  Tensor* b = set_name(new_tensor_1d(ctx, Type::F16, 4), "enc.mel.in");
  Tensor* c = set_name(new_tensor_1d(ctx, Type::F16, 4), "enc.mel.in");
  EXPECT_EQ(get_tensor(ctx, "enc.mel.in"), b);
  EXPECT_EQ(get_tensor(ctx, "missing"), nullptr);
  EXPECT_EQ(get_first_tensor(ctx), a);
  EXPECT_EQ(get_next_tensor(ctx, a), b);
  EXPECT_EQ(get_next_tensor(ctx, b), c);
  EXPECT_EQ(get_next_tensor(ctx, c), nullptr);
  EXPECT_EQ(set_name(nullptr, "x"), nullptr);
  reset(ctx);
  EXPECT_EQ(get_first_tensor(ctx), nullptr);
  EXPECT_NE(new_tensor_1d(ctx, Type::F32, 4), nullptr);
  vt::free(ctx);
}

TEST(Graph, OrdersNodesAfterTheirSourcesAndRefusesOverflow) {
  Context* ctx = init({size_t{1} << 20, nullptr, true});
  Tensor* x = set_name(new_tensor_2d(ctx, Type::F32, 8, 2), "x");
  set_input(x);
  Tensor* w = new_tensor_2d(ctx, Type::F32, 8, 8);
  Tensor* y = set_name(relu(ctx, add(ctx, mul_mat(ctx, w, x), x)), "y");
  set_output(y);
  Graph* g = new_graph_custom(ctx, 3, false);
  build_forward_expand(g, y);
  ASSERT_FALSE(graph_failed(g));
  ASSERT_EQ(graph_n_nodes(g), 3);
  EXPECT_EQ(graph_node(g, 0)->op, Op::MulMat);
  EXPECT_EQ(graph_node(g, -1), y);
  EXPECT_EQ(graph_n_leafs(g), 2);
  EXPECT_EQ(graph_get_tensor(g, "x"), x);
  EXPECT_EQ(graph_get_tensor(g, "y"), y);
  EXPECT_TRUE(x->flags & kFlagInput);
  Graph* small = new_graph_custom(ctx, 2, false);
  build_forward_expand(small, y);
  EXPECT_TRUE(graph_failed(small));
  Graph* from_null = new_graph(ctx);
  build_forward_expand(from_null, mul_mat(ctx, w, new_tensor_1d(ctx, Type::F32, 3)));
  EXPECT_TRUE(graph_failed(from_null));
  vt::free(ctx);
}

}  // namespace
}  // namespace vt
