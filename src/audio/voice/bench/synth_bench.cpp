// voice-bench synth: the voice model's figures on the test voice, for comparison only.
//   voice_dequant_ms      the float rewrite of the test model padded to the installed model's size
//                         (92,361,116 bytes; target <= 500)
//   voice_load_ms         loading the test voice, as stored and with float convolutions
//   voice_first_piece_ms  synthesis of a 4-word first chunk, as recorded for the settings page
#include "audio/voice/bench/synth_bench.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "audio/voice/bench/padded_model.h"
#include "audio/voice/files/voice_files.h"
#include "audio/voice/natural/dequant/dequant.h"
#include "audio/voice/natural/synthesis/synthesis.h"
#include "audio/voice/natural/onnx/voice_model.h"
#include "core/machine_facts/machine_facts.h"
#include "platform/sim.h"

namespace vireth::voice {
namespace {

using BenchClock = std::chrono::steady_clock;

double ms_since(BenchClock::time_point start) {
  return std::chrono::duration<double, std::milli>(BenchClock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int run_synth(const std::filesystem::path& voice_folder) {
  std::ifstream in(voice_folder / kVoiceModelFile, std::ios::binary);
  const std::vector<std::uint8_t> model{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (model.empty()) {
    std::fprintf(stderr, "voice-bench: no test voice in %s (the test_voice target writes it)\n", voice_folder.c_str());
    return 1;
  }
  const auto padded = padded_model(model, VOICE_FILES[0].size);
  std::vector<double> dequant;
  for (int i = 0; i < 5; ++i) {
    const auto start = BenchClock::now();
    const auto result = dequantize_voice_model(padded);
    dequant.push_back(ms_since(start));
    if (!result || result->converted == 0) {
      std::fprintf(stderr, "voice-bench: the padded model was not converted\n");
      return 1;
    }
  }
  std::printf("voice_dequant_ms %.1f (median of 5, %zu bytes; target <= 500)\n", median(dequant), padded.size());

  for (const bool float_convolutions : {false, true}) {
    VoiceSessionConfig config = standard_session_config(4, std::nullopt);
    config.float_convolutions = float_convolutions;
    std::vector<double> load;
    for (int i = 0; i < 5; ++i) {
      auto held = NATURAL_VOICE.lock();
      unload_natural_voice(*held);
      const auto start = BenchClock::now();
      if (load_natural_voice(*held, voice_folder, config)) return 1;
      load.push_back(ms_since(start));
    }
    std::printf("voice_load_ms %.2f (median of 5, float convolutions %s)\n", median(load),
                float_convolutions ? "on" : "off");
  }

  {
    auto held = NATURAL_VOICE.lock();
    unload_natural_voice(*held);  // the readings load it with the standard configuration
  }
  platform::SimPlatform sim;
  machine_facts::ComputerFacts facts(sim.platform().machine(), "bench");
  std::vector<double> first;
  for (int i = 0; i < 5; ++i) {
    SynthesisJob job;
    job.worker = runtime::make_channel<WorkerMsg>();
    job.model_folder = voice_folder.string();
    job.pieces = {"Four words come first, then the rest of the reading follows."};
    job.voice = NATURAL_VOICES[0].name;
    job.reading = READING_COUNTER.load();
    job.facts = &facts;
    synthesize_speech(std::move(job));
    first.push_back(static_cast<double>(FIRST_PIECE_MS.load()));
  }
  std::printf("voice_first_piece_ms %.0f (median of 5, test voice, 4-word first chunk, float convolutions %s)\n",
              median(first), standard_session_config(facts).float_convolutions ? "on" : "off");
  return 0;
}

}  // namespace vireth::voice
