// The self-tests' fixture: the transcription manager's test environment with the trained model
// as "trained" and loaded when asked, and speech made by espeak-ng.
#pragma once

#include <gtest/gtest.h>

#include "audio/engine_abort/self_test_registry.h"
#include "transcription/transcription_manager/tests/fixture.h"

namespace vireth::self_test::testing {

struct SelfTestEnv : transcription::testing::TranscriptionEnv, ::testing::Test {
  void SetUp() override {
    VIRETH_SKIP_WITHOUT_FIXTURE(transcription::testing::trained_model());
    add_model("trained");
    update([](settings::AppSettings& s) { s.selected_model = "trained"; });
  }
  void TearDown() override { engine_abort::unregister_self_test(); }

  void load() {
    auto loaded = manager->load_model("trained");
    ASSERT_TRUE(loaded) << loaded.error();
  }
  // The sentence as 16 kHz samples.
  std::vector<float> speech(const std::string& text = "the quick brown fox jumps over the lazy dog") {
    return speak(text, dir / "speech.wav");
  }
  // `samples` repeated until `seconds` long.
  static std::vector<float> repeated(const std::vector<float>& samples, double seconds) {
    std::vector<float> out;
    while (!samples.empty() && static_cast<double>(out.size()) < seconds * 16000.0)
      out.insert(out.end(), samples.begin(), samples.end());
    return out;
  }
};

}  // namespace vireth::self_test::testing
