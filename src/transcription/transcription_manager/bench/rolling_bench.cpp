// rolling-bench: how long the user waits after stopping a 60 s dictation. The recording (espeak-ng
// sentences with pauses, padded to 60 s) is cut where the capture's segmenter cuts it; every piece
// but the last is decoded "while recording" by the rolling assembler on its own session, then the
// stop is timed: the last piece and the finish. The whole-recording pass over the same audio is
// timed next to it. Both sessions use 2 threads.
//
// Usage: rolling-bench [model.gguf]   (default: the trained model of engine/tools/train)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "binding.h"
#include "models/model_manager/recording_file.h"
#include "transcription/transcription_manager/engine_runs.h"
#include "transcription/stitcher/stitched_session.h"
#include "transcription/whole_pass/whole_pass.h"

#ifndef VIRETH_SOURCE_DIR
#define VIRETH_SOURCE_DIR "."
#endif

namespace tb = transcribe::binding;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kRate = 16000;
constexpr std::size_t kDictation = 60 * kRate;

const char* const kSentences[] = {
    "The meeting with the design team moved to Thursday afternoon.",
    "Please send the quarterly report to everyone on the list before noon.",
    "We still need three more chairs for the room on the second floor.",
    "The train was late again, so I walked the last mile home.",
    "Remember to water the plants and feed the cat while I am away.",
    "Our new office has a small kitchen and a quiet corner for calls.",
    "The weather should clear up by the weekend, according to the news.",
    "Could you check whether the printer on the third floor works again?",
    "I finished the first draft, and the second one will follow next week.",
    "The library closes early on Sundays, so plan your visit for Saturday.",
    "She asked for a copy of the contract and the signed order form.",
    "Tomorrow we will review the budget and decide on the travel plans.",
    "The children played in the garden until the sun went down.",
    "Let me know if the numbers in the last table look right to you.",
};

std::string model_path(int argc, char** argv) {
  if (argc > 1) return argv[1];
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(fs::path(VIRETH_SOURCE_DIR) / "engine/tools/train", ec))
    if (e.path().extension() == ".gguf") return e.path().string();
  return {};
}

// 60 s of sentences, each followed by 0.4 s of silence, padded with silence.
std::vector<float> dictation() {
  const fs::path dir = fs::temp_directory_path() / ("rolling-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::vector<float> audio;
  for (std::size_t i = 0; audio.size() < kDictation; ++i) {
    const fs::path wav = dir / "s.wav";
    const std::string cmd = std::string("espeak-ng -v en-us -s 160 --stdout '") + kSentences[i % std::size(kSentences)] +
                            "' | sox -D -t wav - -r 16000 -c 1 -b 16 " + wav.string() + " 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) break;
    auto s = vireth::model::read_wav_samples(wav);
    if (!s || audio.size() + s->size() > kDictation) break;
    audio.insert(audio.end(), s->begin(), s->end());
    audio.insert(audio.end(), kRate * 4 / 10, 0.0f);
  }
  fs::remove_all(dir);
  audio.resize(kDictation, 0.0f);
  return audio;
}

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

}  // namespace

int main(int argc, char** argv) {
  const std::string path = model_path(argc, argv);
  if (path.empty()) {
    std::fprintf(stderr, "rolling-bench: no model given and none in engine/tools/train\n");
    return 1;
  }
  auto model = tb::Model::load(path, tb::BackendKind::Cpu, 0);
  if (!model) {
    std::fprintf(stderr, "rolling-bench: %s\n", model.error().text().c_str());
    return 1;
  }
  tb::SessionOptions options;
  options.n_threads = 2;
  auto rolling_session = model->new_session(options);
  auto whole_session = model->new_session(options);
  if (!rolling_session || !whole_session) {
    std::fprintf(stderr, "rolling-bench: cannot open the sessions\n");
    return 1;
  }
  const std::vector<float> audio = dictation();
  if (audio.empty()) {
    std::fprintf(stderr, "rolling-bench: espeak-ng or sox failed\n");
    return 1;
  }
  const std::span<const float> samples(audio);

  // Rolling: the pieces sealed while recording, then the stop.
  const auto run = vireth::transcription::session_engine_run(*rolling_session, false);
  const vireth::whole_pass::RunParameters params;
  const vireth::stitcher::Decoder decoder = [&](std::span<const float> s) -> vireth::stitcher::DecodeResult {
    auto r = run(s, params);
    if (!r) return std::unexpected(r.error().text);
    return std::move(*r);
  };
  vireth::stitcher::StitchedSession rolling(std::make_shared<vireth::stitcher::RollingProgress>(), true);
  const auto pieces = vireth::whole_pass::cut_into_pieces(samples);
  const auto live = Clock::now();
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    const auto [start, end] = pieces[i];
    if (auto r = rolling.add_audio(samples.subspan(start, end - start), decoder); !r) {
      std::fprintf(stderr, "rolling-bench: %s\n", r.error().c_str());
      return 1;
    }
  }
  const double live_ms = ms_since(live);
  const auto stop = Clock::now();
  const auto [tail_start, tail_end] = pieces.back();
  auto finished = rolling.add_audio(samples.subspan(tail_start, tail_end - tail_start), decoder);
  if (finished) finished = rolling.finish(decoder);
  const std::string rolling_text = rolling.text();
  const double finish_ms = ms_since(stop);
  if (!finished) {
    std::fprintf(stderr, "rolling-bench: %s\n", finished.error().c_str());
    return 1;
  }

  // The whole-recording pass over the same audio.
  vireth::whole_pass::WholePassInput input;
  input.run = vireth::transcription::session_engine_run(*whole_session, false);
  input.language = "auto";
  input.samples = samples;
  const auto whole_start = Clock::now();
  const auto whole = vireth::whole_pass::whole_recording_pass(input);
  const double whole_ms = ms_since(whole_start);
  if (!whole) {
    std::fprintf(stderr, "rolling-bench: %s\n", whole.error().c_str());
    return 1;
  }

  std::printf("model: %s\n", path.c_str());
  std::printf("audio_s: %.1f  pieces: %zu  threads: 2\n", static_cast<double>(audio.size()) / kRate, pieces.size());
  std::printf("rolling_live_decode_ms: %.1f  (decoded while recording, %.2f of real time)\n", live_ms,
              live_ms / 60000.0);
  std::printf("rolling_finish_ms: %.1f\n", finish_ms);
  std::printf("whole_pass_ms: %.1f\n", whole_ms);
  std::printf("finish / whole pass: %.3f  (target at most 0.3)\n", whole_ms > 0 ? finish_ms / whole_ms : 0.0);
  std::printf("rolling words: %zu  whole-pass words: %zu\n",
              static_cast<std::size_t>(std::count(rolling_text.begin(), rolling_text.end(), ' ') + !rolling_text.empty()),
              static_cast<std::size_t>(std::count(whole->begin(), whole->end(), ' ') + !whole->empty()));
  return 0;
}
