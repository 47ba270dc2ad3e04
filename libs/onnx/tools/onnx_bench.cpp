// onnx-bench: speed of the Silero v4 voice-activity model on one thread, with the recurrent state
// carried from frame to frame, and the time to make its session; then the time of one run of each
// speech-style graph that tools/make_bench_graphs.py writes (the `bench-graphs` build target), with
// one and with four intra-op threads, how far its outputs are from the expected ones, and its
// bound ratio: the one-thread time over OpenBLAS's time (one thread) for the graph's own matrix
// products, recorded from a run.
// --isa avx2 caps the executor's kernels at 256-bit vectors and holds OpenBLAS to its Haswell
// kernels, as on a processor without AVX-512.
// Usage: onnx-bench [MODEL] [FRAMES] [--graphs DIR] [--only NAME] [--isa avx2]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include <cblas.h>
#include <unistd.h>

#include <map>

#include "ops/gemm.h"
#include "ops/matvec.h"
#include "proto.h"
#include "vonnx/session.h"

namespace fs = std::filesystem;
using namespace vonnx;
using Clock = std::chrono::steady_clock;

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

fs::path source_root() {
  const char* src = std::getenv("VIRETH_SOURCE_DIR");
  return fs::path(src ? src : VIRETH_SOURCE_ROOT);
}

int silero_frames(const fs::path& model, int frames) {
  SessionOptions options;
  options.intra_op_threads = 1;
  options.inter_op_threads = 1;
  options.optimization = OptimizationLevel::Layout;

  std::vector<double> loads;
  Result<Session> session = std::unexpected(Error{"not loaded"});
  for (int i = 0; i < 5; ++i) {
    const auto t0 = Clock::now();
    session = Session::from_file(model, options);
    loads.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (!session) {
      std::fprintf(stderr, "onnx-bench: %s\n", session.error().message.c_str());
      return 1;
    }
  }

  // A tone with noise stands in for audio; the content does not change the amount of work.
  std::mt19937 rng(1);
  std::normal_distribution<float> noise(0.0f, 0.01f);
  std::vector<float> frame(480);
  Tensor h = Tensor::zeros(ElementType::Float, {2, 1, 64});
  Tensor c = Tensor::zeros(ElementType::Float, {2, 1, 64});
  const Tensor sr = Tensor::from<int64_t>({16000}, {1});
  std::vector<double> times;
  times.reserve(static_cast<size_t>(frames));
  for (int f = -50; f < frames; ++f) {  // the first frames warm caches and are not counted
    for (size_t i = 0; i < frame.size(); ++i) {
      frame[i] = 0.2f * std::sin(0.05f * static_cast<float>(i + static_cast<size_t>(f + 50) * 480)) + noise(rng);
    }
    const auto t0 = Clock::now();
    auto out = session->run({{"input", Tensor::from(frame, {1, 480})}, {"sr", sr}, {"h", h}, {"c", c}});
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    if (!out) {
      std::fprintf(stderr, "onnx-bench: %s\n", out.error().message.c_str());
      return 1;
    }
    h = *out->find("hn");
    c = *out->find("cn");
    if (f >= 0) times.push_back(us);
  }
  std::printf("silero_v4_frame_us %.1f us\n", median(times));
  std::printf("session_load_ms %.2f ms\n", median(loads));
  return 0;
}

// Largest |ours - expected| over the largest |expected|: the error relative to the output's scale.
double relative_difference(const Tensor& ours, const Tensor& expected) {
  if (ours.type() != ElementType::Float || expected.type() != ElementType::Float || ours.size() != expected.size()) {
    return ours.shape() == expected.shape() && std::memcmp(ours.raw(), expected.raw(), ours.byte_size()) == 0 ? 0.0 : INFINITY;
  }
  double diff = 0, scale = 0;
  for (int64_t i = 0; i < ours.size(); ++i) {
    const double e = expected.data<float>()[i];
    diff = std::max(diff, std::abs(static_cast<double>(ours.data<float>()[i]) - e));
    scale = std::max(scale, std::abs(e));
    if (std::isnan(ours.data<float>()[i]) != std::isnan(e)) diff = INFINITY;
  }
  return scale > 0 ? diff / scale : diff;
}

// OpenBLAS's time in milliseconds for every product of the list on the calling thread: each
// shape on buffers of its own, best of a few runs after a warm-up, times its count. Products of
// one row or column are its matrix-vector product, as the executor's own fall-back calls it.
double blas_ms(const std::vector<detail::ProductShape>& products) {
  std::map<detail::ProductShape, int64_t> counts;
  for (const auto& p : products) ++counts[p];
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  double total = 0;
  for (const auto& [p, count] : counts) {
    std::vector<float> a(static_cast<size_t>(p.m * p.k)), b(static_cast<size_t>(p.k * p.n)), c(static_cast<size_t>(p.m * p.n));
    for (float& x : a) x = dist(rng);
    for (float& x : b) x = dist(rng);
    const auto m = static_cast<blasint>(p.m), n = static_cast<blasint>(p.n), k = static_cast<blasint>(p.k);
    auto once = [&] {
      if (p.n == 1 && !p.trans_a) {
        cblas_sgemv(CblasRowMajor, CblasNoTrans, m, k, 1.0f, a.data(), k, b.data(), 1, 0.0f, c.data(), 1);
      } else if (p.m == 1 && !p.trans_a) {
        cblas_sgemv(CblasRowMajor, p.trans_b ? CblasNoTrans : CblasTrans, p.trans_b ? n : k, p.trans_b ? k : n, 1.0f,
                    b.data(), p.trans_b ? k : n, a.data(), 1, 0.0f, c.data(), 1);
      } else {
        cblas_sgemm(CblasRowMajor, p.trans_a ? CblasTrans : CblasNoTrans, p.trans_b ? CblasTrans : CblasNoTrans, m, n, k,
                    1.0f, a.data(), p.trans_a ? m : k, b.data(), p.trans_b ? k : n, 0.0f, c.data(), n);
      }
    };
    once();
    double best = INFINITY;
    for (int r = 0; r < 5; ++r) {
      const auto t0 = Clock::now();
      once();
      best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    total += best * static_cast<double>(count);
  }
  return total;
}

// One graph folder: model.onnx and test_data_set_0/input_N.pb (output_N.pb when known).
bool time_graph(const fs::path& folder) {
  const std::string name = folder.filename().string();
  std::vector<NamedTensor> inputs;
  std::vector<Tensor> expected;
  for (int i = 0;; ++i) {
    const fs::path p = folder / "test_data_set_0" / ("input_" + std::to_string(i) + ".pb");
    if (!fs::exists(p)) break;
    std::string input_name;
    auto t = detail::read_tensor_file(p, &input_name);
    if (!t) {
      std::fprintf(stderr, "onnx-bench: %s\n", t.error().message.c_str());
      return false;
    }
    inputs.push_back({input_name, std::move(*t)});
  }
  for (int i = 0;; ++i) {
    const fs::path p = folder / "test_data_set_0" / ("output_" + std::to_string(i) + ".pb");
    if (!fs::exists(p)) break;
    auto t = detail::read_tensor_file(p);
    if (!t) return false;
    expected.push_back(std::move(*t));
  }
  for (int threads : {1, 4}) {
    SessionOptions options;
    options.intra_op_threads = threads;
    options.inter_op_threads = 1;
    auto session = Session::from_file(folder / "model.onnx", options);
    if (!session) {
      std::fprintf(stderr, "onnx-bench: %s: %s\n", name.c_str(), session.error().message.c_str());
      return false;
    }
    Result<RunOutputs> out = std::unexpected(Error{"not run"});
    for (int w = 0; w < 3; ++w) out = session->run(inputs);
    std::vector<double> times;
    const auto start = Clock::now();
    // At least 10 runs, then more until 1.5 s have passed (at most 200).
    while (out && (times.size() < 10 ||
                   (times.size() < 200 && std::chrono::duration<double>(Clock::now() - start).count() < 1.5))) {
      const auto t0 = Clock::now();
      out = session->run(inputs);
      times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    if (!out) {
      std::fprintf(stderr, "onnx-bench: %s: %s\n", name.c_str(), out.error().message.c_str());
      return false;
    }
    std::printf("%s_ms_t%d %.3f ms\n", name.c_str(), threads, median(times));
    if (threads == 1) {
      std::vector<detail::ProductShape> products;
      detail::record_products(&products);
      out = session->run(inputs);
      detail::record_products(nullptr);
      const double bound = blas_ms(products);
      if (out && bound > 0) {
        std::printf("%s_bound_ratio_t1 %.2f (OpenBLAS %.3f ms for %zu products)\n", name.c_str(), median(times) / bound,
                    bound, products.size());
      }
    }
    if (threads == 1 && !expected.empty() && out) {
      double worst = 0;
      for (size_t k = 0; k < expected.size() && k < out->size(); ++k) {
        worst = std::max(worst, relative_difference(out->at(k).value, expected[k]));
      }
      std::printf("%s_max_rel_diff %.2e\n", name.c_str(), worst);
    }
  }
  return true;
}

// OpenBLAS chooses its kernels when it is loaded, before main: a run capped at AVX2 starts this
// program again with OPENBLAS_CORETYPE set (for itself only). Returns only when no restart is
// needed, or with the exit status when it failed.
int hold_openblas_to_avx2(char** argv) {
  const char* core = std::getenv("OPENBLAS_CORETYPE");
  if (core && std::strcmp(core, "Haswell") == 0) return 0;
  setenv("OPENBLAS_CORETYPE", "Haswell", 1);
  execv("/proc/self/exe", argv);
  std::perror("onnx-bench: cannot restart itself with OPENBLAS_CORETYPE=Haswell");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> positional;
  fs::path graphs = fs::path(VIRETH_BINARY_ROOT) / "bench-graphs";
  std::string only;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--graphs") == 0 && i + 1 < argc) {
      graphs = argv[++i];
    } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
      only = argv[++i];
    } else if (std::strcmp(argv[i], "--isa") == 0 && i + 1 < argc) {
      const std::string isa = argv[++i];
      if (isa != "avx2") {
        std::fprintf(stderr, "onnx-bench: --isa takes avx2, not %s\n", isa.c_str());
        return 2;
      }
      if (int rc = hold_openblas_to_avx2(argv); rc != 0) return rc;
      detail::set_matvec_kernels(detail::MatvecKernels::Avx2);
    } else {
      positional.emplace_back(argv[i]);
    }
  }
  const fs::path model = positional.size() > 0 ? fs::path(positional[0]) : source_root() / "resources" / "models" / "silero_vad_v4.onnx";
  const int frames = positional.size() > 1 ? std::max(1, std::atoi(positional[1].c_str())) : 2000;
  if (only.empty()) {
    if (int rc = silero_frames(model, frames); rc != 0) return rc;
  }
  std::error_code ec;
  if (!fs::is_directory(graphs, ec)) {
    std::printf("graphs: none in %s (build the bench-graphs target)\n", graphs.string().c_str());
    return 0;
  }
  std::vector<fs::path> folders;
  for (const auto& entry : fs::directory_iterator(graphs)) {
    if (fs::exists(entry.path() / "model.onnx") && (only.empty() || entry.path().filename() == only)) folders.push_back(entry.path());
  }
  std::sort(folders.begin(), folders.end());
  bool ok = true;
  for (const auto& folder : folders) ok = time_graph(folder) && ok;
  return ok ? 0 : 1;
}
