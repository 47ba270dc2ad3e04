// voiceprobe: prints, as JSON, what one text function of the voice gives for one text.
//   voiceprobe <function> <text> [options]      e.g.  voiceprobe g2p "Dr. Smith" --british
#include <cstdio>
#include <string>
#include <vector>

#include "audio/voice/probe/voice_probe.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs(vireth::voice::probe::probe_usage().c_str(), stderr);
    return 2;
  }
  const std::vector<std::string> options(argv + 3, argv + argc);
  const auto result = vireth::voice::probe::run_probe(argv[1], argv[2], options);
  if (!result) {
    std::fprintf(stderr, "voiceprobe: %s\n", result.error().c_str());
    return 2;
  }
  std::puts(result->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  return 0;
}
