// The self-tests' fixture: the transcription manager's test environment with the trained model
// as "trained" and loaded when asked, and speech made by espeak-ng.
#pragma once

#include <gtest/gtest.h>

#include "audio/engine_abort/self_test_registry.h"
#include "platform/sim.h"
#include "startup/self_test/prewarm.h"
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
  // A pass's context on the simulated computer, with the clip in a resources folder of the test's.
  PrewarmContext prewarm_context(platform::SimPlatform& sim, const machine_facts::ComputerFacts& facts,
                                 runtime::Clock& clock, std::int32_t thread_cap = 1) {
    const auto resources = dir / "resources";
    if (!std::filesystem::exists(resources)) {  // once: a test may take the clip away
      std::filesystem::create_directories(resources);
      std::filesystem::copy_file(test_fixtures::source_dir() / "resources" / kClipResource, resources / kClipResource);
    }
    PrewarmContext c;
    c.services = HostServices{&store, &*manager, &facts, thread_cap, &clock};
    c.machine = &sim.platform().machine();
    c.resources_dir = resources;
    c.unix_now = [] { return std::int64_t{1'800'000'000}; };
    return c;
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
