// voice-bench worker: the voice worker's stop-to-idle and first-sound figures.
#pragma once

#include <filesystem>

namespace vireth::voice {

// Reads the test voice in `voice_folder` through a worker playing on the simulated sink, and
// prints `stop_to_idle_ms` and `first_sound_ms`; 0 on success.
int run_worker_bench(const std::filesystem::path& voice_folder, const std::filesystem::path& lexicon);

}  // namespace vireth::voice
