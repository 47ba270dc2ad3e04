// Reading WAV (or any format the sound-file library reads) as mono 32-bit float samples.
#pragma once

#include <string>
#include <vector>

namespace transcribe::tools {

struct Audio {
  std::vector<float> samples;  // channels mixed down to mono
  int sample_rate = 0;
};

// False with `error` set when the file cannot be read or holds samples that are not finite.
bool read_audio(const std::string& path, Audio& out, std::string& error);

}  // namespace transcribe::tools
