// The kernel cap on the speech-style graphs of the benchmark (tools/make_bench_graphs.py, written
// at build time into the build tree): capped at 256-bit vectors on a processor with AVX2, a run
// takes no portable loop of any kernel family that has a vector form, and its outputs stay within
// the graph's tolerance of PyTorch's; the same run under the portable cap does take them (so the
// count can fail). Counts only, nothing is timed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "kernel_cap_scope.h"
#include "model_builder.h"
#include "ops/matvec.h"
#include "proto.h"

namespace vonnx {
namespace {

namespace fs = std::filesystem;

struct BenchGraph {
  std::vector<NamedTensor> inputs;
  std::vector<Tensor> expected;
};

BenchGraph read_bench_graph(const fs::path& folder) {
  BenchGraph g;
  for (int i = 0;; ++i) {
    const fs::path p = folder / "test_data_set_0" / ("input_" + std::to_string(i) + ".pb");
    if (!fs::exists(p)) break;
    std::string name;
    auto t = detail::read_tensor_file(p, &name);
    EXPECT_TRUE(t) << t.error().message;
    if (t) g.inputs.push_back({name, std::move(*t)});
  }
  for (int i = 0;; ++i) {
    const fs::path p = folder / "test_data_set_0" / ("output_" + std::to_string(i) + ".pb");
    if (!fs::exists(p)) break;
    auto t = detail::read_tensor_file(p);
    EXPECT_TRUE(t) << t.error().message;
    if (t) g.expected.push_back(std::move(*t));
  }
  return g;
}

// Largest |ours - expected| over the largest |expected|.
double bench_difference(const Tensor& ours, const Tensor& expected) {
  if (ours.size() != expected.size()) return INFINITY;
  double diff = 0, scale = 0;
  for (int64_t i = 0; i < ours.size(); ++i) {
    const double e = expected.data<float>()[i];
    diff = std::max(diff, std::abs(static_cast<double>(ours.data<float>()[i]) - e));
    scale = std::max(scale, std::abs(e));
  }
  return scale > 0 ? diff / scale : diff;
}

TEST(KernelCap, CappedRunsOfTheSpeechGraphsTakeNoPortableLoop) {
  if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) GTEST_SKIP() << "no AVX2 and FMA";
  const fs::path root = vireth::test_fixtures::binary_dir() / "onnx-kernel-graphs";
  for (const char* name : {"decoder_step", "conformer"}) {
    SCOPED_TRACE(name);
    const fs::path folder = root / name;
    ASSERT_TRUE(fs::exists(folder / "model.onnx")) << folder << " (written by the onnx_kernel_graphs target)";
    const BenchGraph g = read_bench_graph(folder);
    ASSERT_FALSE(g.inputs.empty());
    ASSERT_FALSE(g.expected.empty());
    // Sessions are made under the cap: fusion decides at load which kernels will run.
    for (auto [cap, threads] : {std::pair{detail::MatvecKernels::Avx2, 1}, {detail::MatvecKernels::Avx2, 4},
                                {detail::MatvecKernels::Portable, 1}}) {
      const bool portable = cap == detail::MatvecKernels::Portable;
      SCOPED_TRACE(std::string(portable ? "portable" : "avx2") + " cap, " + std::to_string(threads) + " threads");
      const testing::KernelCapScope restore{cap};
      SessionOptions options;
      options.intra_op_threads = threads;
      auto session = Session::from_file(folder / "model.onnx", options);
      ASSERT_TRUE(session) << session.error().message;
      const int64_t before = detail::portable_kernel_calls();
      auto out = session->run(g.inputs);
      ASSERT_TRUE(out) << out.error().message;
      const int64_t calls = detail::portable_kernel_calls() - before;
      if (portable) {
        EXPECT_GT(calls, 0);
      } else {
        EXPECT_EQ(calls, 0);
      }
      ASSERT_EQ(out->size(), g.expected.size());
      // The bench's own measure of the graphs: within a few float32 roundings of PyTorch's outputs.
      for (size_t k = 0; k < g.expected.size(); ++k) EXPECT_LT(bench_difference(out->at(k).value, g.expected[k]), 1e-5) << k;
    }
  }
}

}  // namespace
}  // namespace vonnx
