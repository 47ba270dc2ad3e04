// Tests of the detector pre-load on the simulated computer.
#include <gtest/gtest.h>

#include <filesystem>

#include "dictation/actions/background_loads.h"
#include "transcription/session_switches/session_switches.h"
#include "core/logging/log.h"
#include "platform/sim.h"

namespace vireth::actions {
namespace {

TEST(PreloadVad, MissingModelIsLoggedAtDebugAndTheReferenceDropped) {
  const auto root = std::filesystem::path(std::getenv("HOME")) / "preload";
  std::filesystem::remove_all(root);
  auto state = platform::sim_state_in(root);
  state.resources_dir = root / "no-resources";
  platform::SimPlatform sim(state);
  settings::SettingsStore store(settings::StoreContext{root / "data" / "vireth"});
  machine_facts::ComputerFacts facts(sim.platform().machine(), "0.0.0");
  app::AppHandle app(store, facts);
  auto manager = audio::AudioRecordingManager::create(app, sim.platform(), nullptr);
  std::weak_ptr<audio::AudioRecordingManager> watch = manager;

  log::Capture capture;
  preload_vad(std::move(manager));
  const auto records = capture.records(kLogTarget);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, log::Level::debug);
  EXPECT_TRUE(records[0].message.starts_with("VAD pre-load failed: Failed to create SileroVad: ")) << records[0].message;
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace vireth::actions
