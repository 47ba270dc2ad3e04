// Features of raw float32 samples by the engine's own mel front end, with the settings a
// parakeet model hands it; mel_check.py compares them with the training features.
//   mel_check SAMPLES.f32 OUT.f32 NUM_MELS N_FFT WIN HOP PRE_EMPHASIS F_MIN F_MAX
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "mel.h"

int main(int argc, char** argv) {
  if (argc != 10) {
    std::fprintf(stderr, "usage: mel_check SAMPLES.f32 OUT.f32 NUM_MELS N_FFT WIN HOP PRE_EMPHASIS F_MIN F_MAX\n");
    return 2;
  }
  std::vector<float> samples;
  if (FILE* f = std::fopen(argv[1], "rb")) {
    float v;
    while (std::fread(&v, sizeof v, 1, f) == 1) samples.push_back(v);
    std::fclose(f);
  } else {
    std::perror(argv[1]);
    return 1;
  }
  transcribe::FrontendConfig c;
  c.num_mels = std::atoi(argv[3]);
  c.n_fft = std::atoi(argv[4]);
  c.win_length = std::atoi(argv[5]);
  c.hop_length = std::atoi(argv[6]);
  c.pre_emphasis = std::strtof(argv[7], nullptr);
  c.f_min = std::strtof(argv[8], nullptr);
  c.f_max = std::strtof(argv[9], nullptr);
  c.pad_mode = "constant";  // what the parakeet loader sets
  c.normalize = "per_feature";
  transcribe::MelFrontend fe(c);
  std::vector<float> out;
  int mels = 0, frames = 0;
  if (fe.compute(samples.data(), samples.size(), out, mels, frames, 1) != TRANSCRIBE_OK) {
    std::fprintf(stderr, "mel_check: compute failed\n");
    return 1;
  }
  FILE* o = std::fopen(argv[2], "wb");
  if (o == nullptr || std::fwrite(out.data(), sizeof(float), out.size(), o) != out.size()) {
    std::perror(argv[2]);
    return 1;
  }
  std::fclose(o);
  std::printf("%d %d\n", mels, frames);
  return 0;
}
