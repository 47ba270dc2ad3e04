// onnx-bench: speed of the Silero v4 voice-activity model on one thread, with the recurrent state
// carried from frame to frame, and the time to make its session.
// Usage: onnx-bench [MODEL] [FRAMES]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "vonnx/session.h"

using namespace vonnx;
using Clock = std::chrono::steady_clock;

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

std::filesystem::path default_model() {
  const char* src = std::getenv("VIRETH_SOURCE_DIR");
  return std::filesystem::path(src ? src : VIRETH_SOURCE_ROOT) / "resources" / "models" / "silero_vad_v4.onnx";
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path model = argc > 1 ? std::filesystem::path(argv[1]) : default_model();
  const int frames = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;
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
