// Audio file reading for the developer tools.
#include "wav.h"

#include <sndfile.h>

namespace transcribe::tools {

bool read_audio(const std::string& path, Audio& out, std::string& error) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (f == nullptr) {
    error = sf_strerror(nullptr);
    return false;
  }
  std::vector<float> interleaved(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
  const sf_count_t got = sf_readf_float(f, interleaved.data(), info.frames);
  sf_close(f);
  out.sample_rate = info.samplerate;
  out.samples.assign(static_cast<size_t>(got), 0.0f);
  for (sf_count_t i = 0; i < got; ++i) {
    float sum = 0.0f;
    for (int c = 0; c < info.channels; ++c) sum += interleaved[static_cast<size_t>(i * info.channels + c)];
    out.samples[static_cast<size_t>(i)] = sum / static_cast<float>(info.channels);
  }
  return true;
}

}  // namespace transcribe::tools
