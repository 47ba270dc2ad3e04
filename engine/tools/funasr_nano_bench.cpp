// funasr-nano-bench [threads]: a synthetic funasr_nano model (the SAN-M encoder of moonshine-bench's
// sensevoice figure: 50 + 20 blocks of width 512, 4 heads, feed-forward 2048, memory kernel 11,
// 80 mels × LFR 7/6; a two-block adaptor to width 1024; a 28-layer decoder of width 1024 with 16
// query and 8 key/value heads of 128, feed-forward 3072 and a 32768-token vocabulary; F16
// matrices, the 2048-position cache, the 256-token cap) transcribes 10 s of audio into 100 tokens
// on the CPU; prints the real-time factor, one decoder step's time, and both costed at the
// OpenBLAS rates of the same products.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_blas.h"
#include "bench_model.h"
#include "funasr_nano_fixtures.h"
#include "transcribe.h"

namespace {

constexpr int kBlocks = 50, kTpBlocks = 20, kD = 512, kEncHeads = 4, kFF = 2048, kKernel = 11, kMels = 80;
constexpr int kLfrM = 7, kLfrN = 6, kInput = kMels * kLfrM;
constexpr int kAdaptorBlocks = 2, kPreFfn = 2048, kBlockFfn = 4096, kAdaptorHeads = 8;
constexpr int kDecLayers = 28, kH = 1024, kHeads = 16, kKvHeads = 8, kHeadDim = 128, kInter = 3072, kVocab = 32768;
constexpr int kTokens = 100;
constexpr double kSeconds = 10.0;

// Flops of the encoder's and the adaptor's products over T stacked frames.
double encoder_flops(double T) {
  const auto block = [&](double in) { return T * (3.0 * kD * in + double(kD) * kD + 2.0 * kD * kFF) + 2.0 * T * T * kD; };
  double f = block(kInput) + (kBlocks - 1 + kTpBlocks) * block(kD);
  f += T * (double(kD) * kPreFfn + double(kPreFfn) * kH) + kAdaptorBlocks * (T * (4.0 * kH * kH + 2.0 * kH * kBlockFfn) + 2.0 * T * T * kH);
  return 2.0 * f;
}

constexpr transcribe::fixtures::LmBenchDims kDecoder{kDecLayers, kH, kHeads, kKvHeads, kHeadDim, kInter, kVocab};

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int threads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
  std::printf("funasr-nano-bench: encoder %d + %d x %d (heads %d, ffn %d, kernel %d, %d x LFR %d/%d), adaptor %d x %d, "
              "decoder %d x %d (heads %d/%d x %d, ffn %d), vocab %d, F16, %.0f s, %d tokens, %d threads\n",
              kBlocks, kTpBlocks, kD, kEncHeads, kFF, kKernel, kMels, kLfrM, kLfrN, kAdaptorBlocks, kH, kDecLayers, kH,
              kHeads, kKvHeads, kHeadDim, kInter, kVocab, kSeconds, kTokens, threads);
  transcribe::fixtures::FunasrNanoSpec spec;
  spec.name = "funasr-nano-bench";
  spec.n_blocks = kBlocks;
  spec.tp_blocks = kTpBlocks;
  spec.d_model = kD;
  spec.enc_heads = kEncHeads;
  spec.d_ff = kFF;
  spec.kernel = kKernel;
  spec.num_mels = kMels;
  spec.lfr_m = kLfrM;
  spec.lfr_n = kLfrN;
  spec.adaptor_blocks = kAdaptorBlocks;
  spec.pre_ffn = kPreFfn;
  spec.block_ffn = kBlockFfn;
  spec.adaptor_heads = kAdaptorHeads;
  spec.adaptor_d_head = kH / kAdaptorHeads;
  spec.dec_layers = kDecLayers;
  spec.hidden = kH;
  spec.intermediate = kInter;
  spec.dec_heads = kHeads;
  spec.kv_heads = kKvHeads;
  spec.head_dim = kHeadDim;
  spec.max_positions = 4096;
  spec.vocab_size = kVocab;
  spec.weight_type = vt::Type::F16;
  spec.fsmn_type = vt::Type::F16;
  spec.scale = 0.03f;
  // The decoder writes 100 tokens then ends: its products cost what real ones cost.
  spec.scripted = true;
  spec.script_words = kTokens - 2;
  // The run's own breakdown gives the step time (the decoder time holds the prefill too).
  setenv("TRANSCRIBE_PERF_DEBUG", "1", 1);
  static double step_ms = -1, T_prompt = 0;
  transcribe::fixtures::BenchRun run;
  const bool ok = transcribe::fixtures::run_synthetic_model(
      "funasr-nano-bench", [&](const std::string& path) { return transcribe::fixtures::write_funasr_nano(spec, path).has_value(); },
      threads, transcribe::fixtures::speechlike_audio(kSeconds), run, [](uint32_t, const char* m) {
        if (const char* at = std::strstr(m, "steps, ")) step_ms = std::atof(at + 7);
        if (const char* at = std::strstr(m, "T_prompt=")) T_prompt = std::atof(at + 9);
      });
  if (!ok) return 1;
  const transcribe_timings& tm = run.timings;
  const double frames = (kSeconds * 16000 - 400) / 160 + 1, T = std::ceil(frames / kLfrN);
  std::printf("funasr_nano_stage_ms_t%d fbank %.0f encode %.0f decode %.0f (T_lfr %.0f, T_prompt %.0f)\n", threads,
              tm.mel_ms, tm.encode_ms, tm.decode_ms, T, T_prompt);
  transcribe::fixtures::print_lm_figures("funasr_nano", threads, run.wall, kSeconds, encoder_flops(T), T_prompt,
                                         static_cast<int>(T),
                                         {{kFF, kD}, {kD, kFF}, {kD, kD}, {kInter, kH}, {kH, kInter}}, step_ms,
                                         kDecoder, kTokens);
  return 0;
}
