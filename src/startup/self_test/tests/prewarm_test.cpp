// The pre-warm pass on the real engine with the trained model, the simulated computer's power
// source and the manual clock: what it measures on battery and on mains, when it stays off, the
// quiet wait after a dictation, a missing clip, a new version, and passes that never overlap.
#include "startup/self_test/prewarm.h"

#include <future>
#include <thread>

#include "dictation/dictation_activity/dictation_activity.h"
#include "models/ollama_manager/speed_test_running.h"
#include "platform/sim.h"
#include "startup/self_test/tests/fixture.h"

namespace vireth::self_test {
namespace {

using namespace std::chrono_literals;
using testing::SelfTestEnv;
namespace fs = std::filesystem;

// One clock for the whole program: the dictation-activity record keeps its instants across tests.
runtime::ManualClock& manual_clock() {
  static runtime::ManualClock clock;
  return clock;
}

struct Prewarm : SelfTestEnv {
  platform::SimPlatform sim;
  std::optional<machine_facts::ComputerFacts> facts;
  std::string version = "0.1.0";

  void SetUp() override {
    SelfTestEnv::SetUp();
    if (IsSkipped()) return;
    make();
    app_nap::set_activity_service(&sim.platform().activity());
    app_nap::set_dictation_activity_clock(&manual_clock());
    manual_clock().advance(1h);  // the last test's dictation is long past
    facts.emplace(sim.platform().machine(), version);
    (void)prewarm_context(sim, *facts, manual_clock());  // puts the clip in place
  }
  void TearDown() override {
    app_nap::set_dictation_activity_clock(nullptr);
    SelfTestEnv::TearDown();
  }

  PrewarmContext context() {
    auto c = prewarm_context(sim, *facts, manual_clock());
    c.refresh_cut_plan = [this] { ++refreshed; };
    return c;
  }
  void on_battery(bool battery) { sim.state().on_mains_power = !battery; }
  // Both records measured on this version and hardware.
  void measured_before(const std::string& fingerprint) {
    update([&](settings::AppSettings& s) {
      s.measured_speeds = {{"trained", "CPU", std::nullopt, 20.0, 1, {20.0}, fingerprint}};
      s.decode_costs = {{"trained", 1, 1, {{"CPU", false, 1, 0.1, 0.2}}, 0, false, fingerprint}};
    });
  }
  bool said(std::string_view message, log::Level level = log::Level::info) const {
    return logs.contains(level, kLogTarget, message);
  }
  // The first line of the pass that starts so, or an empty text.
  std::string line_starting(std::string_view start) const {
    for (const auto& r : logs.records(kLogTarget))
      if (r.message.starts_with(start)) return r.message;
    return {};
  }
  bool said_starting(std::string_view start) const { return !line_starting(start).empty(); }
  std::size_t pass_lines() const {
    std::size_t n = 0;
    for (const auto& r : logs.records()) n += r.target == kLogTarget;
    return n;
  }
  settings::AppSettings stored() { return *store.get_settings(); }
  int refreshed = 0;
};

TEST_F(Prewarm, AFirstLaunchOnBatteryMeasuresTheSpeedOnceAndNotTheTable) {
  on_battery(true);
  prewarm_and_speed_selftest(context());
  EXPECT_TRUE(said("Speed self-test: on battery during the first run: the speed is measured once now; the "
                   "decode-cost table waits for mains power"));
  EXPECT_TRUE(said_starting("Speed self-test: measured ")) << "the model was loaded and measured";
  const auto s = stored();
  ASSERT_EQ(s.measured_speeds.size(), 1u);
  EXPECT_EQ(s.measured_speeds[0].fingerprint, facts->machine_key());
  EXPECT_TRUE(s.decode_costs.empty());
  EXPECT_FALSE(said_starting("Speed self-test table"));
  EXPECT_FALSE(selftest::speed_prewarm_running.load());
}

TEST_F(Prewarm, ALaterLaunchOnBatteryWaitsForMainsAndSkipsTheWarmUpOnTheCpu) {
  on_battery(true);
  update([&](settings::AppSettings& s) {
    s.first_run_step = settings::FirstRunStep::Done;
    s.measured_speeds = {{"trained", "CPU", std::nullopt, 20.0, 1, {20.0}, facts->machine_key()}};
  });
  load();
  prewarm_and_speed_selftest(context());
  EXPECT_TRUE(said("Speed self-test: due, but on battery: it waits for a launch on mains power"));
  EXPECT_TRUE(said("Pre-warm: model ready (load 0.00 s), warm-up decode skipped on battery"));
  EXPECT_TRUE(stored().decode_costs.empty());
}

TEST_F(Prewarm, NothingDueWarmsTheModelUpOnMains) {
  measured_before(facts->machine_key());
  load();
  prewarm_and_speed_selftest(context());
  const auto line = line_starting("Pre-warm: model ready (load 0.00 s), warm-up decode ");
  EXPECT_TRUE(line.ends_with(" ms for 3.0 s of audio")) << line;
  EXPECT_FALSE(said_starting("Speed self-test"));
}

TEST_F(Prewarm, OffWhenTheModelUnloadsImmediatelyAndNothingIsDue) {
  measured_before(facts->machine_key());
  update([](settings::AppSettings& s) { s.model_unload_timeout = settings::ModelUnloadTimeout::Immediately; });
  prewarm_and_speed_selftest(context());
  EXPECT_TRUE(said("Pre-warm: off (the model unloads immediately after use)"));
  EXPECT_EQ(pass_lines(), 1u);
  EXPECT_FALSE(manager->current_model()) << "nothing was loaded";
}

TEST_F(Prewarm, ADictationSixtySecondsAgoMakesThePassWaitForQuiet) {
  measured_before(facts->machine_key());
  update([](settings::AppSettings& s) { s.model_unload_timeout = settings::ModelUnloadTimeout::Immediately; });
  app_nap::begin_dictation_activity();
  app_nap::hold_off_app_nap();
  app_nap::allow_app_nap(true);
  manual_clock().advance(60s);
  const auto before = manual_clock().sleeps().size();
  prewarm_and_speed_selftest(context());
  const auto sleeps = manual_clock().sleeps();
  std::chrono::nanoseconds waited{0};
  for (auto i = before; i < sleeps.size(); ++i) {
    EXPECT_EQ(sleeps[i], 5s);
    waited += sleeps[i];
  }
  EXPECT_GE(waited, 60s);
  EXPECT_LT(waited, 65s);
  EXPECT_TRUE(said("Pre-warm and speed self-test: waiting until no dictation has run for 120 s"));
  EXPECT_EQ(pass_lines(), 2u) << "the waiting line is written once";
}

TEST_F(Prewarm, AMissingClipLoadsNoModel) {
  fs::remove(dir / "resources" / kClipResource);
  prewarm_and_speed_selftest(context());
  const auto line = line_starting("Speed self-test: no clip (");
  EXPECT_TRUE(line.ends_with("); the first dictation measures instead")) << line;
  EXPECT_TRUE(logs.contains(log::Level::warn, kLogTarget, line));
  EXPECT_FALSE(manager->current_model());

  // A clip of another format is no clip either.
  const auto wav = dir / "resources" / kClipResource;
  ASSERT_EQ(std::system(("sox -n -r 22050 -c 1 -b 16 '" + wav.string() + "' synth 1 sine 440").c_str()), 0);
  const auto clip = load_clip(dir / "resources");
  ASSERT_FALSE(clip);
  EXPECT_NE(clip.error().find("22050 Hz"), std::string::npos) << clip.error();
}

// A pass on mains measures the speed and the table; on a machine with the CPU alone the chosen
// row is an Auto row, so the model is loaded again once, on the same back end. A new version in
// the fingerprint makes both records due.
TEST_F(Prewarm, OnMainsANewVersionMeasuresBothAndReloadsForTheChoice) {
  measured_before("0.0.9 " + facts->machine_key().substr(6));
  prewarm_and_speed_selftest(context());
  EXPECT_TRUE(said_starting("Speed self-test: measured "));
  EXPECT_TRUE(said_starting("Speed self-test table (cores physical 4, logical 4; thread cap 1; today's 1 threads): CPU 1 threads "));
  EXPECT_TRUE(said("Speed self-test: reloaded on CPU for the chosen configuration"));
  const auto s = stored();
  ASSERT_EQ(s.decode_costs.size(), 1u);
  EXPECT_EQ(s.decode_costs[0].fingerprint, facts->machine_key());
  EXPECT_EQ(s.decode_costs[0].measured_at, 1'800'000'000);
  ASSERT_EQ(s.measured_speeds.size(), 1u);
  EXPECT_EQ(s.measured_speeds[0].fingerprint, facts->machine_key());
  EXPECT_GE(refreshed, 2) << "the session plan follows each stored record";
  EXPECT_EQ(app_nap::app_nap_holders(), 0u);
}

TEST_F(Prewarm, TheReloadForTheChoiceNeedsTheAutomaticAccelerator) {
  update([](settings::AppSettings& s) { s.transcribe_accelerator = settings::TranscribeAcceleratorSetting::Cpu; });
  prewarm_and_speed_selftest(context());
  EXPECT_TRUE(said_starting("Speed self-test table (cores physical "));
  EXPECT_FALSE(said_starting("Speed self-test: reloaded on "));
}

TEST_F(Prewarm, ASecondPassWaitsForTheFirst) {
  measured_before(facts->machine_key());
  update([](settings::AppSettings& s) { s.model_unload_timeout = settings::ModelUnloadTimeout::Immediately; });
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<bool> first_in{false}, second_in{false};
  auto first_context = context();
  first_context.is_recording = [&, released] {
    first_in = true;
    released.wait();
    return false;
  };
  auto second_context = context();
  second_context.is_recording = [&] {
    second_in = true;
    return false;
  };
  std::thread first([&] { prewarm_and_speed_selftest(first_context); });
  while (!first_in) std::this_thread::sleep_for(1ms);
  std::thread second([&] { prewarm_and_speed_selftest(second_context); });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(second_in) << "the second pass started while the first ran";
  release.set_value();
  first.join();
  second.join();
  EXPECT_TRUE(second_in);
}

}  // namespace
}  // namespace vireth::self_test
