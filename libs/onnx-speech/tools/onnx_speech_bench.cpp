// onnx-speech-bench: the speed of each ONNX speech family's whole-recording run on a model of a
// real model's dimensions with random weights (make_fixtures.py --bench, the
// `onnx-speech-bench-models` build target). Per family: the real-time factor (run time over audio
// time, best of the timed runs after one warm-up) and the bound ratio: run time over the time
// OpenBLAS needs for the same matrix-product shapes on as many threads as the run uses. The
// bench makes the families' sessions with --threads intra-op threads (4 unless given; the
// program's own sessions keep the executor's default of one), and names its rows by that count:
// <family>_rtf_t4, <family>_bound_ratio_t4.
// Usage: onnx-speech-bench [--models DIR] [--only FAMILY] [--threads N]
#include <cblas.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <tuple>
#include <random>
#include <string>
#include <vector>

#include "onnx-speech/onnx/canary.h"
#include "onnx-speech/onnx/cohere.h"
#include "onnx-speech/onnx/gigaam.h"
#include "onnx-speech/onnx/moonshine_streaming.h"
#include "onnx-speech/onnx/moonshine.h"
#include "onnx-speech/onnx/parakeet.h"
#include "onnx-speech/onnx/sense_voice.h"
#include "ops/gemm.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// One matrix product [m, k] x [k, n], `count` times.
struct Product {
  int m, k, n, count;
};

// The intra-op threads of the families' sessions, and of OpenBLAS while it is timed.
int g_threads = 4;

// OpenBLAS's time for every product of the list on g_threads threads, each run once after a
// warm-up. OpenBLAS is set back to one thread afterwards, as the executor keeps it.
double blas_seconds(const std::vector<Product>& products) {
  openblas_set_num_threads(g_threads);
  double total = 0;
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  for (const Product& p : products) {
    std::vector<float> a(static_cast<std::size_t>(p.m) * p.k), b(static_cast<std::size_t>(p.k) * p.n),
        c(static_cast<std::size_t>(p.m) * p.n);
    for (float& x : a) x = dist(rng);
    for (float& x : b) x = dist(rng);
    auto once = [&] {
      cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, p.m, p.n, p.k, 1.0f, a.data(), p.k, b.data(), p.n, 0.0f,
                  c.data(), p.n);
    };
    once();
    const auto t0 = Clock::now();
    const int reps = std::min(p.count, 4);
    for (int i = 0; i < reps; ++i) once();
    total += seconds_since(t0) / reps * p.count;
  }
  openblas_set_num_threads(1);
  return total;
}

// The products of `blocks` attention blocks over t frames: projections, heads, feed-forward.
void attention_products(std::vector<Product>& out, int t, int d, int heads, int ff, int blocks, int conv_extra) {
  const int dh = d / heads;
  out.push_back({t, d, 3 * d, blocks});
  out.push_back({t, dh, t, blocks * heads});
  out.push_back({t, t, dh, blocks * heads});
  out.push_back({t, d, d, blocks});
  out.push_back({t, d, ff, blocks * (conv_extra ? 2 : 1)});
  out.push_back({t, ff, d, blocks * (conv_extra ? 2 : 1)});
  if (conv_extra) {
    out.push_back({t, d, 2 * d, blocks});
    out.push_back({t, d, d, blocks});
  }
}

std::vector<float> noise(std::size_t samples) {
  std::mt19937 rng(11);
  std::normal_distribution<float> dist(0.0f, 0.1f);
  std::vector<float> v(samples);
  for (float& x : v) x = dist(rng);
  return v;
}

// Best of `runs` timed runs after one warm-up; a failed run ends the bench with its message.
bool time_runs(const std::function<std::string()>& run, int runs, double& best) {
  if (std::string error = run(); !error.empty()) {
    std::fprintf(stderr, "onnx-speech-bench: %s\n", error.c_str());
    return false;
  }
  best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    if (std::string error = run(); !error.empty()) {
      std::fprintf(stderr, "onnx-speech-bench: %s\n", error.c_str());
      return false;
    }
    best = std::min(best, seconds_since(t0));
  }
  return true;
}

void print_row(const char* family, double run, double audio, double bound) {
  std::printf("%s_rtf_t%d=%.4f %s_bound_ratio_t%d=%.2f (run %.3f s, audio %.1f s, OpenBLAS %.3f s)\n", family, g_threads,
              run / audio, family, g_threads, run / bound, run, audio, bound);
  std::fflush(stdout);
}

int bench_sense_voice(const fs::path& dir) {
  auto model = onnx_speech::SenseVoiceOnnx::load(dir, static_cast<std::uint32_t>(g_threads));
  if (!model) return std::fprintf(stderr, "onnx-speech-bench: %s\n", model.error().message().c_str()), 1;
  const auto audio = noise(160000);
  double best = 0;
  if (!time_runs([&] {
        auto r = model->transcribe(audio, "auto", true);
        return r ? std::string() : r.error().message();
      }, 2, best))
    return 1;
  // 998 fbank frames stack to 166, and the prompt adds 4.
  std::vector<Product> products{{170, 560, 1536, 1}};
  attention_products(products, 170, 512, 4, 2048, 70, 0);
  products.push_back({170, 512, 25055, 1});
  print_row("sense_voice", best, 10.0, blas_seconds(products));
  return 0;
}

int bench_gigaam(const fs::path& dir) {
  auto model = onnx_speech::GigaamOnnx::load(dir, static_cast<std::uint32_t>(g_threads));
  if (!model) return std::fprintf(stderr, "onnx-speech-bench: %s\n", model.error().message().c_str()), 1;
  const auto audio = noise(160000);
  double best = 0;
  if (!time_runs([&] {
        auto r = model->transcribe(audio);
        return r ? std::string() : r.error().message();
      }, 2, best))
    return 1;
  // 999 spectrogram frames, two stride-2 convolutions of kernel 5: 500, then 250 frames.
  std::vector<Product> products{{500, 64 * 5, 768, 1}, {250, 768 * 5, 768, 1}};
  attention_products(products, 250, 768, 16, 3072, 16, 1);
  products.push_back({250, 768, 34, 1});
  print_row("gigaam", best, 10.0, blas_seconds(products));
  return 0;
}

int bench_parakeet(const fs::path& dir) {
  auto model = onnx_speech::ParakeetOnnx::load(dir, static_cast<std::uint32_t>(g_threads));
  if (!model) return std::fprintf(stderr, "onnx-speech-bench: %s\n", model.error().message().c_str()), 1;
  const auto audio = noise(960000);
  std::size_t symbols = 0;
  double best = 0;
  if (!time_runs([&] {
        auto r = model->transcribe(audio);
        if (r && r->segments) {
          // Every piece is "▁b<id>", a word of its own: the words count the symbols.
          symbols = 0;
          for (const auto& s : *r->segments) symbols += static_cast<std::size_t>(std::count(s.text.begin(), s.text.end(), 'b'));
        }
        return r ? std::string() : r.error().message();
      }, 1, best))
    return 1;
  // 964,000 padded samples: 6,025 frames of 160, three stride-2 convolutions: 3,013, 1,507, 754.
  const int frames = 754;
  std::vector<Product> products{{6025, 160, 128, 1}, {3013, 128 * 3, 256, 1}, {1507, 256 * 3, 256, 1},
                                {754, 256 * 3, 256, 1}, {754, 256, 1024, 1}};
  attention_products(products, frames, 1024, 8, 4096, 24, 1);
  // Every step of the prediction and joint network: two LSTM layers and the joint.
  const int steps = frames + static_cast<int>(symbols);
  products.push_back({1, 640, 4 * 640, 4 * steps});
  products.push_back({1, 1024, 640, steps});
  products.push_back({1, 640, 640, steps});
  products.push_back({1, 640, 1025, steps});
  print_row("parakeet", best, 60.0, blas_seconds(products));
  std::printf("parakeet_joint_steps=%d\n", steps);
  return 0;
}

int bench_moonshine_streaming(const fs::path& dir) {
  auto model = onnx_speech::MoonshineStreamingOnnx::load(dir, onnx_speech::Quantization::None);
  if (!model) return std::fprintf(stderr, "onnx-speech-bench: %s\n", model.error().message().c_str()), 1;
  const auto audio = noise(160000);
  int steps = 0;
  double best = 0;
  if (!time_runs([&] {
        auto r = model->step(audio);
        if (r) steps = static_cast<int>(r->size());
        return r ? std::string() : r.error().message();
      }, 2, best))
    return 1;
  // 125 chunks of 1,280 samples, 4 frames of 320 each: 500 frames of width 416.
  const int chunks = 125, frames = 500, d = 416, layers = 8, heads = 8, dh = 52, vocabulary = 32768;
  std::vector<Product> products{{4, 320, d, chunks}, {4, d, d, chunks}, {4, d * 5, d, chunks}, {4, d, d, chunks}};
  attention_products(products, frames, d, heads, 4 * d, 6, 0);
  products.push_back({frames, d, d, 1});                        // the adapter
  products.push_back({frames, d, layers * heads * dh, 2});      // cross keys and values
  // Every decoder step: seven projections a layer, attention over the grown cache (its mean
  // length) and the memory, the scores.
  const int mean_cache = steps / 2 + 1;
  products.push_back({1, d, d, 7 * layers * steps});
  products.push_back({1, dh, mean_cache, layers * heads * steps});
  products.push_back({1, mean_cache, dh, layers * heads * steps});
  products.push_back({1, dh, frames, layers * heads * steps});
  products.push_back({1, frames, dh, layers * heads * steps});
  products.push_back({1, d, vocabulary, steps});
  print_row("moonshine_streaming", best, 10.0, blas_seconds(products));
  std::printf("moonshine_streaming_decoder_steps=%d\n", steps);
  return 0;
}

// The products one run computes, as the executor's kernels record them, counted by shape.
std::vector<Product> recorded_products(const std::function<std::string()>& run) {
  std::vector<vonnx::detail::ProductShape> shapes;
  vonnx::detail::record_products(&shapes);
  const std::string error = run();
  vonnx::detail::record_products(nullptr);
  if (!error.empty()) std::fprintf(stderr, "onnx-speech-bench: %s\n", error.c_str());
  std::map<std::tuple<int64_t, int64_t, int64_t>, int> counts;
  for (const auto& p : shapes) ++counts[{p.m, p.k, p.n}];
  std::vector<Product> products;
  for (const auto& [shape, count] : counts) {
    products.push_back({static_cast<int>(std::get<0>(shape)), static_cast<int>(std::get<1>(shape)),
                        static_cast<int>(std::get<2>(shape)), count});
  }
  return products;
}

// One row of an encoder–decoder family (10 s; 60 decoder steps for Moonshine, a nine-token prompt
// and 100 steps for Canary and Cohere): the best of one timed run after a warm-up, bounded by the
// products of one more run as the kernels recorded them (attention over a growing cache has no
// fixed list), and the words the run gave (each piece a word holding `mark` once), which count its
// decoder steps.
template <class Model, class Run>
int bench_steps(const char* family, onnx_speech::OnnxResult<Model> model, char mark, const Run& transcribe) {
  if (!model) return std::fprintf(stderr, "onnx-speech-bench: %s\n", model.error().message().c_str()), 1;
  const auto audio = noise(160000);
  std::size_t words = 0;
  const auto run = [&] {
    auto r = transcribe(*model, audio);
    if (r) words = static_cast<std::size_t>(std::count(r->text.begin(), r->text.end(), mark));
    return r ? std::string() : r.error().message();
  };
  double best = 0;
  if (!time_runs(run, 1, best)) return 1;
  print_row(family, best, 10.0, blas_seconds(recorded_products(run)));
  std::printf("%s_tokens=%zu\n", family, words);
  return 0;
}

int bench_moonshine(const fs::path& dir) {
  return bench_steps("moonshine", onnx_speech::MoonshineOnnx::load(dir, static_cast<std::uint32_t>(g_threads)), 'm',
                     [](onnx_speech::MoonshineOnnx& m, const std::vector<float>& audio) { return m.transcribe(audio, 60); });
}

int bench_canary(const fs::path& dir) {
  onnx_speech::CanaryTask task;
  task.max_tokens = 9 + 100;
  return bench_steps("canary", onnx_speech::CanaryOnnx::load(dir, static_cast<std::uint32_t>(g_threads)), 'v',
                     [&](onnx_speech::CanaryOnnx& m, const std::vector<float>& audio) { return m.transcribe(audio, task); });
}

int bench_cohere(const fs::path& dir) {
  return bench_steps("cohere", onnx_speech::CohereOnnx::load(dir, static_cast<std::uint32_t>(g_threads)), 'v',
                     [](onnx_speech::CohereOnnx& m, const std::vector<float>& audio) { return m.transcribe(audio, std::nullopt); });
}

}  // namespace

int main(int argc, char** argv) {
  fs::path models = fs::path(VIRETH_BINARY_ROOT) / "onnx-speech-bench-models";
  std::string only;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--models") == 0 && i + 1 < argc) models = argv[++i];
    else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) only = argv[++i];
    else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) g_threads = std::clamp(std::atoi(argv[++i]), 1, 64);
    else return std::fprintf(stderr, "usage: onnx-speech-bench [--models DIR] [--only FAMILY] [--threads N]\n"), 2;
  }
  if (!fs::exists(models / "done")) {
    std::fprintf(stderr, "onnx-speech-bench: no models in %s (build the onnx-speech-bench-models target)\n",
                 models.c_str());
    return 1;
  }
  openblas_set_num_threads(1);
  std::printf(
      "dimensions: sense_voice 50+20 SAN-M blocks, width 512, 4 heads, feed-forward 2048, memory kernel 11, "
      "560 inputs (80 mels x LFR 7/6), vocabulary 25055, 10 s; gigaam 16 conformer blocks, width 768, 16 heads, "
      "feed-forward 3072, kernel 31, 64 mels, 4x subsampling, 10 s; parakeet 24 conformer blocks, width 1024, 8 heads, "
      "feed-forward 4096, kernel 9, 256 subsampling channels, 128 mels, 8x subsampling, two-layer LSTM prediction "
      "network of width 640, joint 640, vocabulary 1025, 60 s; moonshine variant 7 (8 decoder layers, 8 heads of 52, "
      "width 416, feed-forward 1664) with the moonshine-base encoder (3 strided convolutions, 8 blocks of width 416, "
      "feed-forward 1664), vocabulary 32768, 10 s and 60 steps; canary 128-band framing front end, the parakeet "
      "encoder, 4 decoder layers of width 1024 (8 heads, feed-forward 4096) over decoder_mems, vocabulary 16384, "
      "nine-token prompt, 10 s and 100 steps; cohere the same front end and encoder, 8 decoder layers of width 1024 "
      "(8 heads of 128, feed-forward 4096) over the fixed [8, 1, 8, 1024, 128] caches, vocabulary 16384, 10 s and "
      "100 steps; moonshine_streaming width 416, 320-sample frames, 6 encoder blocks of 8 heads, 8 decoder layers of "
      "8 heads of 52, vocabulary 32768, max_seq_len 448, 10 s in 1280-sample chunks, on the executor's default of one "
      "thread; threads %d (the other sessions and OpenBLAS)\n",
      g_threads);
  int failed = 0;
  if (only.empty() || only == "sense_voice") failed |= bench_sense_voice(models / "sense_voice");
  if (only.empty() || only == "gigaam") failed |= bench_gigaam(models / "gigaam");
  if (only.empty() || only == "parakeet") failed |= bench_parakeet(models / "parakeet");
  if (only.empty() || only == "moonshine_streaming") failed |= bench_moonshine_streaming(models / "moonshine_streaming");
  if (only.empty() || only == "moonshine") failed |= bench_moonshine(models / "moonshine");
  if (only.empty() || only == "canary") failed |= bench_canary(models / "canary");
  if (only.empty() || only == "cohere") failed |= bench_cohere(models / "cohere");
  return failed;
}
