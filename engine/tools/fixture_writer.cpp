// transcribe-fixtures: writes the tiny model file of every architecture family into a folder, one
// "<family>.gguf" each, as the engine's tests write them (seeded weights, a small vocabulary), so
// that scripts can load a model of each family without any downloaded model.
// Usage: transcribe-fixtures OUT_DIR
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "canary_fixtures.h"
#include "canary_qwen_fixtures.h"
#include "cohere_fixtures.h"
#include "funasr_nano_fixtures.h"
#include "gigaam_fixtures.h"
#include "granite_fixtures.h"
#include "granite_nar_fixtures.h"
#include "medasr_fixtures.h"
#include "moonshine_fixtures.h"
#include "moonshine_streaming_fixtures.h"
#include "parakeet_fixtures.h"
#include "qwen3_asr_fixtures.h"
#include "sensevoice_fixtures.h"
#include "voxtral_fixtures.h"
#include "voxtral_realtime_fixtures.h"
#include "whisper_fixtures.h"

namespace {

using Write = std::function<vt::gguf::Result<void>(const std::string&)>;

// The family's default fixture.
template <typename Spec>
Write writer(vt::gguf::Result<void> (*write)(const Spec&, const std::string&)) {
  return [write](const std::string& path) { return write(Spec{}, path); };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: transcribe-fixtures OUT_DIR\n");
    return 2;
  }
  using namespace transcribe::fixtures;
  const struct {
    const char* name;
    Write write;
  } families[] = {
      {"parakeet", writer(write_parakeet)},       {"whisper", writer(write_whisper)},
      {"moonshine", writer(write_moonshine)},     {"sensevoice", writer(write_sensevoice)},
      {"moonshine_streaming", writer(write_moonshine_streaming)},
      {"cohere", writer(write_cohere)},           {"canary", writer(write_canary)},
      {"qwen3_asr", writer(write_qwen3_asr)},     {"voxtral", writer(write_voxtral)},
      {"gigaam", writer(write_gigaam)},           {"canary_qwen", writer(write_canary_qwen)},
      {"medasr", writer(write_medasr)},           {"granite", writer(write_granite)},
      {"granite_nar", writer(write_granite_nar)}, {"funasr_nano", writer(write_funasr_nano)},
      {"voxtral_realtime", writer(write_voxtral_realtime)},
  };
  const std::filesystem::path out = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  if (ec) {
    std::fprintf(stderr, "transcribe-fixtures: cannot make %s: %s\n", out.c_str(), ec.message().c_str());
    return 1;
  }
  for (const auto& f : families) {
    const std::string path = (out / (std::string(f.name) + ".gguf")).string();
    if (const auto written = f.write(path); !written) {
      std::fprintf(stderr, "transcribe-fixtures: %s: %s\n", path.c_str(), written.error().message.c_str());
      return 1;
    }
    std::printf("%s\n", path.c_str());
  }
  return 0;
}
