// gigaam-bench [threads]: a synthetic gigaam model of the real width (16 conformer blocks of width
// 768 with 16 heads, 64 mels, subsampling by 4 to 40 ms frames, an RNN-T head, F16 matrices)
// transcribes 20 s of audio on the CPU; prints the real-time factor and the encoder costed at the
// OpenBLAS rate of the same products.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench_blas.h"
#include "bench_model.h"
#include "gigaam_fixtures.h"
#include "transcribe.h"

namespace {

constexpr int kLayers = 16, kD = 768, kHeads = 16, kFF = 3072, kKernel = 5, kSubsKernel = 5, kMels = 64;
constexpr double kSeconds = 20.0;

// Flops of the encoder's products for T1 frames after the first convolution and T2 encoder frames:
// both subsampling convolutions, then per block the two feed-forward halves, the four attention
// projections, the scores and the weighted sum, and the two pointwise convolutions.
double encoder_flops(double T1, double T2) {
  double f = double(kSubsKernel) * kMels * kD * T1 + double(kSubsKernel) * kD * kD * T2;
  const double block = 4.0 * kD * kFF * T2 + 4.0 * kD * kD * T2 + 2.0 * T2 * T2 * kD + 3.0 * kD * kD * T2;
  f += kLayers * block;
  return 2.0 * f;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int threads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
  std::printf("gigaam-bench: %d blocks, width %d, %d heads, d_ff %d, %d mels, RNN-T head, F16 matrices, %.0f s\n",
              kLayers, kD, kHeads, kFF, kMels, kSeconds);
  transcribe::fixtures::GigaamSpec spec;
  spec.name = "gigaam-bench";
  spec.head = "rnnt";
  spec.n_layers = kLayers;
  spec.d_model = kD;
  spec.n_heads = kHeads;
  spec.d_ff = kFF;
  spec.conv_kernel = kKernel;
  spec.subs_kernel = kSubsKernel;
  spec.num_mels = kMels;
  spec.joint_hidden = 512;
  spec.extra_pieces = 32;
  spec.weight_type = vt::Type::F16;
  spec.conv_type = vt::Type::F16;
  spec.scale = 0.03f;
  transcribe_log_set([](uint32_t level, const char* m, void*) { transcribe::fixtures::print_problem(level, m); }, nullptr);
  transcribe_model* model = nullptr;
  transcribe_session* session = nullptr;
  const auto write = [&](const std::string& path) { return transcribe::fixtures::write_gigaam(spec, path); };
  if (!transcribe::fixtures::write_bench_model("gigaam-bench", write, threads, model, session)) return 1;
  double wall = 0;
  transcribe_timings tm;
  if (!transcribe::fixtures::time_runs(session, kSeconds, wall, tm)) return 1;
  const double mel_frames = std::floor((kSeconds * 16000 - 320) / 160) + 1;
  const double T1 = std::floor((mel_frames - 1) / 2) + 1, T2 = std::floor((mel_frames - 1) / 4) + 1;
  std::printf("gigaam_stage_ms_t%d mel %.0f encode %.0f decode %.0f (%d tokens)\n", threads, tm.mel_ms, tm.encode_ms,
              tm.decode_ms, transcribe_n_tokens(session));
  std::printf("gigaam_rtf_t%d %.4f\n", threads, wall / kSeconds);
  const double gemm = transcribe::fixtures::blas_rate(static_cast<int>(T2), threads,
                                                      {{kFF, kD}, {kD, kFF}, {kD, kD}, {2 * kD, kD}});
  std::printf("gigaam_encoder_gemm_bound_rtf_t%d %.4f\n", threads, encoder_flops(T1, T2) / gemm / kSeconds);
  transcribe_session_free(session);
  transcribe_model_free(model);
  return 0;
}
