// textprobe: prints, as JSON, what one text function of the text library gives for one text.
//   textprobe <function> <text> [options]      e.g.  textprobe evaluate "2 + 3 × 4"
#include <cstdio>
#include <string>
#include <vector>

#include "assistant_text/probe/text_probe.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs(vireth::text::probe::probe_usage().c_str(), stderr);
    return 2;
  }
  const std::vector<std::string> options(argv + 3, argv + argc);
  const auto result = vireth::text::probe::run_probe(argv[1], argv[2], options);
  if (!result) {
    std::fprintf(stderr, "textprobe: %s\n", result.error().c_str());
    return 2;
  }
  std::puts(result->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  return 0;
}
