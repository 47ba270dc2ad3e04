// The pre-warm with the tensor layer's test GPU device as the Auto back end (its name begins with
// "Vulkan"): on battery the warm-up decode still runs on it.
#include "startup/self_test/prewarm.h"

#include "dictation/dictation_activity/dictation_activity.h"
#include "platform/sim.h"
#include "startup/self_test/tests/fixture.h"

namespace vireth::self_test {
namespace {

using testing::SelfTestEnv;
namespace fs = std::filesystem;

TEST_F(SelfTestEnv, OnBatteryTheWarmUpRunsOnAGpuBackEnd) {
  platform::SimPlatform sim;
  sim.state().on_mains_power = false;
  machine_facts::ComputerFacts facts(sim.platform().machine(), "0.1.0");
  app_nap::set_activity_service(&sim.platform().activity());
  make();
  load();
  const auto backend = (*manager->native_model())->backend;
  ASSERT_TRUE(backend.starts_with("Vulkan")) << backend;
  update([&](settings::AppSettings& s) {
    s.first_run_step = settings::FirstRunStep::Done;
    s.measured_speeds = {{"trained", backend, std::nullopt, 20.0, 1, {20.0}, facts.machine_key()}};
  });
  fs::create_directories(dir / "resources");
  fs::copy_file(test_fixtures::source_dir() / "resources" / kClipResource, dir / "resources" / kClipResource);
  runtime::ManualClock clock;
  PrewarmContext c;
  c.services = HostServices{&store, &*manager, &facts, 1, &clock};
  c.machine = &sim.platform().machine();
  c.resources_dir = dir / "resources";
  c.unix_now = [] { return std::int64_t{1'800'000'000}; };
  prewarm_and_speed_selftest(c);
  EXPECT_TRUE(logs.contains(log::Level::info, kLogTarget,
                            "Speed self-test: due, but on battery: it waits for a launch on mains power"));
  bool warmed = false;
  for (const auto& r : logs.records(kLogTarget))
    warmed |= r.message.starts_with("Pre-warm: model ready (load 0.00 s), warm-up decode ") &&
              r.message.ends_with(" ms for 3.0 s of audio");
  EXPECT_TRUE(warmed);
  EXPECT_TRUE(store.get_settings()->decode_costs.empty());
}

}  // namespace
}  // namespace vireth::self_test
