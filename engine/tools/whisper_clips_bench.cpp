// whisper-clips-bench: a whisper model file through a list of recorded clips, as the peer bench
// (scripts/peer-bench) times it against another runtime. Loads the model once, decodes every
// clip once to warm up, then times `repeats` passes over all clips (greedy, once at temperature
// 0, no timestamps, each clip in its own language) and prints one JSON object: the audio's
// length, the load time, each pass's wall time and the last pass's text per clip.
// Usage: whisper-clips-bench MODEL CLIPS.tsv THREADS [REPEATS]
//   CLIPS.tsv: id, language, WAV file (16 kHz), text, tab-separated (scripts/human_speech.py build).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_model.h"
#include "transcribe.h"
#include "transcribe_whisper.h"
#include "wav.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Clip {
  std::string id, language;
  transcribe::tools::Audio audio;
};

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// The clips of the list, their audio read; false (with a line on standard error) when the list
// cannot be read or names none, or a clip's audio cannot be read or is not at 16 kHz.
bool read_clips(const std::string& path, std::vector<Clip>& clips) {
  std::ifstream list(path);
  std::string line;
  while (std::getline(list, line)) {
    if (line.empty()) continue;
    std::istringstream fields(line);
    Clip c;
    std::string wav, error;
    std::getline(fields, c.id, '\t');
    std::getline(fields, c.language, '\t');
    std::getline(fields, wav, '\t');
    if (!transcribe::tools::read_audio(wav, c.audio, error)) {
      std::fprintf(stderr, "%s: %s\n", wav.c_str(), error.c_str());
      return false;
    }
    if (c.audio.sample_rate != 16000) {
      std::fprintf(stderr, "%s: %d Hz, not 16000\n", wav.c_str(), c.audio.sample_rate);
      return false;
    }
    clips.push_back(std::move(c));
  }
  if (clips.empty()) std::fprintf(stderr, "%s: no clip read\n", path.c_str());
  return !clips.empty();
}

}  // namespace

int main(int argc, char** argv) {
  const int threads = argc > 3 ? std::atoi(argv[3]) : 0;
  const int repeats = argc > 4 ? std::atoi(argv[4]) : 3;
  if (argc < 4 || argc > 5 || threads < 1 || repeats < 1) {
    std::fprintf(stderr, "usage: whisper-clips-bench MODEL CLIPS.tsv THREADS [REPEATS]\n");
    return 2;
  }
  std::vector<Clip> clips;
  if (!read_clips(argv[2], clips)) return 1;

  const auto t_load = Clock::now();
  transcribe_model* model = nullptr;
  transcribe_session* session = nullptr;
  if (!transcribe::fixtures::open_bench_model(argv[1], threads, model, session)) return 1;
  const double load_ms = ms_since(t_load);

  transcribe_run_params params;
  transcribe_run_params_init(&params);
  params.timestamps = TRANSCRIBE_TIMESTAMPS_NONE;
  transcribe_whisper_run_ext ext;
  transcribe_whisper_run_ext_init(&ext);
  ext.temperature_increment = 0.0f;
  params.ext = reinterpret_cast<const transcribe_ext_header*>(&ext);

  nlohmann::ordered_json out;
  nlohmann::ordered_json texts = nlohmann::ordered_json::object();
  std::vector<double> passes;
  double audio_s = 0;
  for (const Clip& c : clips) audio_s += double(c.audio.samples.size()) / 16000.0;
  for (int pass = 0; pass <= repeats; ++pass) {  // pass 0 warms up
    const auto t0 = Clock::now();
    for (const Clip& c : clips) {
      params.language = c.language.c_str();
      const transcribe_status st =
          transcribe_run(session, c.audio.samples.data(), static_cast<int32_t>(c.audio.samples.size()), &params);
      if (st != TRANSCRIBE_OK) {
        std::fprintf(stderr, "%s: %s\n", c.id.c_str(), transcribe_status_string(st));
        return 1;
      }
      if (pass == repeats) texts[c.id] = transcribe_full_text(session);
    }
    if (pass > 0) passes.push_back(ms_since(t0));
  }
  out["threads"] = threads;
  out["clips"] = clips.size();
  out["audio_s"] = audio_s;
  out["load_ms"] = load_ms;
  out["pass_ms"] = passes;
  out["texts"] = texts;
  std::printf("%s\n", out.dump(1, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
  transcribe_session_free(session);
  transcribe_model_free(model);
  return 0;
}
