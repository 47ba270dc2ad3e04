// Front-end sizes a model file cannot be run with, in the file of every family: each is refused
// at load with the key it names, never a crash at load or later in the front end.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "canary_fixtures.h"
#include "canary_qwen_fixtures.h"
#include "cohere_fixtures.h"
#include "fixture_edits.h"
#include "funasr_nano_fixtures.h"
#include "gigaam_fixtures.h"
#include "granite_fixtures.h"
#include "granite_nar_fixtures.h"
#include "log_capture.h"
#include "medasr_fixtures.h"
#include "moonshine_fixtures.h"
#include "moonshine_streaming_fixtures.h"
#include "parakeet_fixtures.h"
#include "qwen3_asr_fixtures.h"
#include "sensevoice_fixtures.h"
#include "transcribe.h"
#include "voxtral_fixtures.h"
#include "voxtral_realtime_fixtures.h"
#include "whisper_fixtures.h"

namespace transcribe {
namespace {

using KeyEdit = std::function<void(vt::gguf::Writer&)>;
using WriteEdited = std::function<bool(const KeyEdit&, const std::string&)>;

// The family's default fixture with `edit` run on its keys, written to `path`.
template <typename Spec>
WriteEdited writer(vt::gguf::Result<void> (*write)(const Spec&, const std::string&)) {
  return [write](const KeyEdit& edit, const std::string& path) {
    Spec spec;
    fixtures::edits::set_keys(spec, edit);
    return write(spec, path).has_value();
  };
}

struct Family {
  const char* name;
  WriteEdited write;
  bool reads_sizes;  // false: the family reads the sample rate only, and takes 16 kHz alone
};

const std::vector<Family>& families() {
  using namespace fixtures;
  static const std::vector<Family> all = {
      {"parakeet", writer(write_parakeet), true},
      {"whisper", writer(write_whisper), true},
      {"moonshine", writer(write_moonshine), false},
      {"sensevoice", writer(write_sensevoice), true},
      {"moonshine_streaming", writer(write_moonshine_streaming), false},
      {"cohere", writer(write_cohere), true},
      {"canary", writer(write_canary), true},
      {"qwen3_asr", writer(write_qwen3_asr), true},
      {"voxtral", writer(write_voxtral), true},
      {"gigaam", writer(write_gigaam), true},
      {"canary_qwen", writer(write_canary_qwen), true},
      {"medasr", writer(write_medasr), true},
      {"granite", writer(write_granite), true},
      {"granite_nar", writer(write_granite_nar), true},
      {"funasr_nano", writer(write_funasr_nano), true},
      {"voxtral_realtime", writer(write_voxtral_realtime), true},
  };
  return all;
}

struct Case {
  const char* what;
  std::vector<std::pair<const char*, uint32_t>> keys;  // UINT32 values; 2^31 and above read as negative
  std::string message;                                 // after "<family>: "
};

const std::vector<Case>& size_cases() {
  static const std::vector<Case> cases = {
      {"no hop", {{"stt.frontend.hop_length", 0}}, "\"stt.frontend.hop_length\" is 0, out of range [1, 16384]"},
      {"negative hop", {{"stt.frontend.hop_length", 0xFFFFFFFFu}},
       "\"stt.frontend.hop_length\" is -1, out of range [1, 16384]"},
      {"huge hop", {{"stt.frontend.hop_length", 1u << 30}},
       "\"stt.frontend.hop_length\" is 1073741824, out of range [1, 16384]"},
      {"no FFT", {{"stt.frontend.n_fft", 0}}, "\"stt.frontend.n_fft\" is 0, out of range [2, 16384]"},
      {"one-point FFT", {{"stt.frontend.n_fft", 1}}, "\"stt.frontend.n_fft\" is 1, out of range [2, 16384]"},
      {"negative FFT", {{"stt.frontend.n_fft", 0x80000000u}},
       "\"stt.frontend.n_fft\" is -2147483648, out of range [2, 16384]"},
      {"huge FFT", {{"stt.frontend.n_fft", 1u << 24}}, "\"stt.frontend.n_fft\" is 16777216, out of range [2, 16384]"},
      {"FFT shorter than the window", {{"stt.frontend.n_fft", 256}, {"stt.frontend.win_length", 400}},
       "\"stt.frontend.win_length\" is 400, out of range [1, 256]"},
      {"no window", {{"stt.frontend.n_fft", 512}, {"stt.frontend.win_length", 0}},
       "\"stt.frontend.win_length\" is 0, out of range [1, 512]"},
      {"no mel bands", {{"stt.frontend.n_fft", 512}, {"stt.frontend.win_length", 400}, {"stt.frontend.num_mels", 0}},
       "\"stt.frontend.num_mels\" is 0, out of range [1, 257]"},
      {"more mel bands than bins",
       {{"stt.frontend.n_fft", 512}, {"stt.frontend.win_length", 400}, {"stt.frontend.num_mels", 300}},
       "\"stt.frontend.num_mels\" is 300, out of range [1, 257]"},
      {"no sample rate", {{"stt.frontend.sample_rate", 0}},
       "\"stt.frontend.sample_rate\" is 0, out of range [1, 384000]"},
      {"negative sample rate", {{"stt.frontend.sample_rate", 0xFFFFFFFFu}},
       "\"stt.frontend.sample_rate\" is -1, out of range [1, 384000]"},
  };
  return cases;
}

void expect_refused(const Family& f, const Case& c, const std::string& message) {
  const std::string label = std::string(f.name) + ", " + c.what;
  const std::string path = testing::TempDir() + "/" + f.name + "-frontend.gguf";
  const auto keys = c.keys;
  ASSERT_TRUE(f.write(
      [keys](vt::gguf::Writer& w) {
        for (const auto& [key, value] : keys) w.set<uint32_t>(key, value);
      },
      path))
      << label;
  test::LogCapture logs;
  transcribe_model* m = nullptr;
  EXPECT_EQ(transcribe_model_load_file(path.c_str(), nullptr, &m), TRANSCRIBE_ERR_GGUF_LOAD) << label;
  EXPECT_EQ(m, nullptr) << label;
  EXPECT_TRUE(logs.contains(message)) << label << ": wanted\n  " << message << "\nlast line\n  "
                                      << (logs.lines().empty() ? "" : logs.lines().back().text);
  transcribe_model_free(m);
}

TEST(FrontendSizes, EveryFamilyRefusesSizesItCannotRun) {
  for (const Family& f : families())
    for (const Case& c : size_cases()) {
      if (f.reads_sizes) {
        expect_refused(f, c, std::string(f.name) + ": " + c.message);
      } else if (c.keys.front().first == std::string("stt.frontend.sample_rate")) {
        const int rate = static_cast<int>(c.keys.front().second);
        expect_refused(f, c, std::string(f.name) + ": unsupported sample_rate=" + std::to_string(rate) +
                                 " (only 16000 Hz)");
      }
    }
}

}  // namespace
}  // namespace transcribe
