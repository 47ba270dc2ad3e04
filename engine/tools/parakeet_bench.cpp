// parakeet-bench: a synthetic parakeet model of the real 0.6B dimensions (Q8_0 linear weights,
// F16 convolutions, TDT head) transcribes 60 s of audio on 2 and 4 threads; prints the real-time
// factors and the encoder's matrix products costed at the OpenBLAS rate measured in the same run.
#include <cblas.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <unistd.h>
#include <string>
#include <vector>

#include "bench_model.h"
#include "parakeet_fixtures.h"
#include "transcribe.h"

extern "C" void openblas_set_num_threads(int);

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLayers = 24, kD = 1024, kHeads = 8, kFF = 4096, kKernel = 9, kCh = 256, kMels = 128;
constexpr double kSeconds = 60.0;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

double encoder_flops(double T) {
  return transcribe::fixtures::conformer_encoder_flops(T, {kLayers, kD, kFF, kCh, kMels});
}

// OpenBLAS single-precision rate (flop/s) on the encoder's main shapes with `threads` threads.
double blas_rate(int threads, double T) {
  openblas_set_num_threads(threads);
  const int N = static_cast<int>(T);
  struct Shape {
    int M, K;
  } shapes[] = {{kFF, kD}, {kD, kFF}, {kD, kD}, {2 * kD, kD}};
  double flops = 0, secs = 0;
  for (const Shape& s : shapes) {
    std::vector<float> a(size_t(s.M) * s.K, 0.01f), b(size_t(s.K) * N, 0.02f), c(size_t(s.M) * N);
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, s.M, N, s.K, 1, a.data(), s.K, b.data(), N, 0, c.data(), N);
    const auto t0 = Clock::now();
    for (int r = 0; r < 3; ++r)
      cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, s.M, N, s.K, 1, a.data(), s.K, b.data(), N, 0, c.data(), N);
    secs += seconds_since(t0);
    flops += 3 * 2.0 * s.M * double(N) * s.K;
  }
  openblas_set_num_threads(1);
  return flops / secs;
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  transcribe::fixtures::ParakeetSpec spec;
  spec.name = "parakeet-bench-0.6b";
  spec.n_layers = kLayers;
  spec.d_model = kD;
  spec.n_heads = kHeads;
  spec.d_ff = kFF;
  spec.conv_kernel = kKernel;
  spec.channels = kCh;
  spec.num_mels = kMels;
  spec.pred_hidden = spec.joint_hidden = 640;
  spec.pred_layers = 2;
  spec.vocab_size = 1024;
  spec.weight_type = vt::Type::Q8_0;
  spec.conv_type = vt::Type::F16;
  spec.scale = 0.03f;
  // A head that mostly predicts blanks of two frames and now and then a token, as real speech does.
  std::vector<float> bias(1025 + 5, 0.0f);
  bias[1024] = 0.6f;
  bias[1025 + 2] = 2.0f;
  spec.tensor_values["joint.out.bias"] = bias;
  const auto dir = std::filesystem::temp_directory_path() / ("parakeet-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "model.gguf").string();
  std::printf("writing the synthetic model...\n");
  std::fflush(stdout);
  if (!transcribe::fixtures::write_parakeet(spec, path)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }
  transcribe_log_set([](uint32_t level, const char* m, void*) { transcribe::fixtures::print_problem(level, m); }, nullptr);
  transcribe_model* model = nullptr;
  if (transcribe_model_load_file(path.c_str(), nullptr, &model) != TRANSCRIBE_OK) {
    std::fprintf(stderr, "cannot load %s\n", path.c_str());
    return 1;
  }
  std::filesystem::remove_all(dir);
  const auto audio = transcribe::fixtures::speechlike_audio(kSeconds);
  const auto warm = transcribe::fixtures::speechlike_audio(5.0);
  double T = 0;
  for (int threads : {2, 4}) {
    transcribe_session_params sp;
    transcribe_session_params_init(&sp);
    sp.n_threads = threads;
    transcribe_session* s = nullptr;
    if (transcribe_session_init(model, &sp, &s) != TRANSCRIBE_OK) return 1;
    transcribe_run(s, warm.data(), static_cast<int32_t>(warm.size()), nullptr);
    const auto t0 = Clock::now();
    const transcribe_status st = transcribe_run(s, audio.data(), static_cast<int32_t>(audio.size()), nullptr);
    const double wall = seconds_since(t0);
    transcribe_timings tm;
    transcribe_timings_init(&tm);
    transcribe_get_timings(s, &tm);
    std::printf("parakeet_rtf_t%d %.4f\n", threads, wall / kSeconds);
    std::printf("parakeet_stage_ms_t%d mel %.0f encode %.0f decode %.0f (status %u, %d tokens)\n", threads, tm.mel_ms,
                tm.encode_ms, tm.decode_ms, st, transcribe_n_tokens(s));
    T = std::ceil(kSeconds * 100.0 / 8.0);
    transcribe_session_free(s);
  }
  const double rate = blas_rate(2, T);
  std::printf("openblas_sgemm_gflops_t2 %.1f\n", rate / 1e9);
  std::printf("parakeet_encoder_gemm_bound_rtf_t2 %.4f\n", encoder_flops(T) / rate / kSeconds);
  transcribe_model_free(model);
  return 0;
}
