// voice-dequant: writes the voice model with its 8-bit convolutions made float, as the voice
// engine loads it with float convolutions, so that other runtimes can run the same bytes.
//   voice-dequant MODEL OUT      prints the number of convolutions converted
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "audio/voice/natural/dequant/dequant.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: voice-dequant MODEL OUT\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> model{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (!in || model.empty()) {
    std::fprintf(stderr, "voice-dequant: cannot read %s\n", argv[1]);
    return 1;
  }
  const auto result = vireth::voice::dequantize_voice_model(model);
  if (!result) {
    std::fprintf(stderr, "voice-dequant: %s\n", result.error().c_str());
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(result->bytes.data()), static_cast<std::streamsize>(result->bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "voice-dequant: cannot write %s\n", argv[2]);
    return 1;
  }
  std::printf("%zu convolutions converted\n", result->converted);
  return 0;
}
