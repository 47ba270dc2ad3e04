// The pre-warm with the tensor layer's test GPU device as the Auto back end (its name begins with
// "Vulkan"): on battery the warm-up decode still runs on it; under Auto a load follows the back end
// the decode-cost table chose, and a pass that chose the CPU reloads the model there.
#include "startup/self_test/prewarm.h"

#include "dictation/dictation_activity/dictation_activity.h"
#include "platform/sim.h"
#include "startup/self_test/tests/fixture.h"

namespace vireth::self_test {
namespace {

using testing::SelfTestEnv;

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
  runtime::ManualClock clock;
  prewarm_and_speed_selftest(prewarm_context(sim, facts, clock));
  EXPECT_TRUE(logs.contains(log::Level::info, kLogTarget,
                            "Speed self-test: due, but on battery: it waits for a launch on mains power"));
  bool warmed = false;
  for (const auto& r : logs.records(kLogTarget))
    warmed |= r.message.starts_with("Pre-warm: model ready (load 0.00 s), warm-up decode ") &&
              r.message.ends_with(" ms for 3.0 s of audio");
  EXPECT_TRUE(warmed);
  EXPECT_TRUE(store.get_settings()->decode_costs.empty());
}

TEST_F(SelfTestEnv, UnderAutoALoadTakesTheBackEndTheTableChose) {
  make();
  const struct {
    bool chosen_cpu;
    settings::TranscribeAcceleratorSetting accelerator;
    bool loads_cpu;
  } cases[] = {
      {true, settings::TranscribeAcceleratorSetting::Auto, true},
      {false, settings::TranscribeAcceleratorSetting::Auto, false},
      {true, settings::TranscribeAcceleratorSetting::Gpu, false},
  };
  for (const auto& c : cases) {
    update([&](settings::AppSettings& s) {
      s.transcribe_accelerator = c.accelerator;
      s.decode_costs = {{"trained", 1, 1, {{"Vulkan0", false, 1, 0.2, 0.4}, {"CPU", true, 1, 0.1, 0.2}}, c.chosen_cpu ? 1u : 0u,
                         false, "x"}};
    });
    load();
    EXPECT_EQ((*manager->native_model())->backend == "CPU", c.loads_cpu) << c.chosen_cpu;
  }
}

// Whichever row the measured table chose, the model ends on its back end; a move to the CPU is a
// reload there and a speed measured on it.
TEST_F(SelfTestEnv, APassOnMainsReloadsOnTheChosenBackEnd) {
  platform::SimPlatform sim;
  machine_facts::ComputerFacts facts(sim.platform().machine(), "0.1.0");
  app_nap::set_activity_service(&sim.platform().activity());
  make();
  load();
  ASSERT_TRUE((*manager->native_model())->backend.starts_with("Vulkan"));
  runtime::ManualClock clock;
  prewarm_and_speed_selftest(prewarm_context(sim, facts, clock));
  const auto s = *store.get_settings();
  ASSERT_EQ(s.decode_costs.size(), 1u);
  const auto& table = s.decode_costs[0];
  ASSERT_EQ(table.configs.size(), 2u) << "one Auto row and one CPU row";
  EXPECT_TRUE(table.configs[0].backend.starts_with("Vulkan"));
  EXPECT_TRUE(table.configs[1].cpu);
  const bool chose_cpu = table.configs[table.chosen].cpu;
  EXPECT_EQ((*manager->native_model())->backend == "CPU", chose_cpu);
  EXPECT_EQ(logs.contains(log::Level::info, kLogTarget, "Speed self-test: reloaded on CPU for the chosen configuration"),
            chose_cpu);
  bool measured_again = false;
  for (const auto& r : logs.records(kLogTarget))
    measured_again |= r.message.starts_with("Speed self-test: measured ") && r.message.ends_with("x on the chosen backend");
  EXPECT_EQ(measured_again, chose_cpu);
  std::printf("the table chose %s\n", chose_cpu ? "the CPU" : "the GPU device");
}

}  // namespace
}  // namespace vireth::self_test
