// voice-bench synth: the voice model's dequantisation, load and first-piece figures.
#pragma once

#include <filesystem>

namespace vireth::voice {

// Prints the figures for the test voice in `voice_folder`; 0 on success.
int run_synth(const std::filesystem::path& voice_folder);

}  // namespace vireth::voice
