// The speed self-test: thread candidates, clips and the outcome's text; the table's choice and
// its storing with a host that hands out set rows; and the measurements on the real engine with
// the trained model through the application's and the command-line mode's hosts.
#include "startup/self_test/speed.h"

#include <cmath>
#include <thread>

#include "core/machine_facts/machine_facts.h"
#include "platform/sim.h"
#include "startup/self_test/hosts.h"
#include "startup/self_test/tests/fixture.h"

namespace vireth::self_test {
namespace {

using namespace std::chrono_literals;
using decode_config::DecodeCost;
using decode_config::DecodeCostTable;
using testing::SelfTestEnv;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

TEST(ThreadCandidates, PhysicalLogicalAndDefaultWithinTheCap) {
  const struct {
    std::optional<std::uint32_t> physical;
    std::uint32_t logical, default_count;
    std::int32_t cap;
    std::vector<std::int32_t> expected;
  } cases[] = {
      {8, 8, 8, 8, {8}},
      {10, 10, 8, 10, {10, 8}},
      {std::nullopt, 0, 0, 0, {1}},   // nothing qualifies, no cap
      {16, 32, 8, 8, {8}},            // only the default fits under the cap
      {4, 8, 8, 6, {4}},
      {std::nullopt, 3, 3, 4, {3}},
      {12, 14, 8, 3, {3}},            // nothing qualifies: the cap alone
  };
  for (const auto& c : cases)
    EXPECT_EQ(thread_candidates(c.physical, c.logical, c.default_count, c.cap), c.expected) << c.logical << " " << c.cap;
  EXPECT_EQ(default_thread_count(0), 1u);
  EXPECT_EQ(default_thread_count(6), 6u);
  EXPECT_EQ(default_thread_count(15), 8u);
}

TEST(SpeedClips, ShortIsTheStartAndLongRepeatsTheRecording) {
  std::vector<float> recording(5 * 16000);
  for (std::size_t i = 0; i < recording.size(); ++i) recording[i] = static_cast<float>(i);
  EXPECT_EQ(short_clip(recording), recording) << "shorter than 8 s: all of it";
  const auto long_samples = long_clip(recording);
  ASSERT_EQ(long_samples.size(), 313'600u);
  for (std::size_t i = 0; i < long_samples.size(); i += 997) EXPECT_EQ(long_samples[i], recording[i % recording.size()]);
  std::vector<float> ten_seconds(160'000, 0.5f);
  EXPECT_EQ(short_clip(ten_seconds).size(), 128'000u);
  EXPECT_TRUE(long_clip({}).empty());
  EXPECT_TRUE(short_clip({}).empty());
}

TEST(SpeedOutcomeText, DebugForms) {
  EXPECT_EQ(debug_form(SpeedOutcome::measured(12.5)), "Measured { rtf: 12.5 }");
  EXPECT_EQ(debug_form(SpeedOutcome::measured(3.0)), "Measured { rtf: 3 }");
  EXPECT_EQ(debug_form(SpeedOutcome::skipped("no model selected")), "Skipped(\"no model selected\")");
  EXPECT_EQ(debug_form(SpeedOutcome::failed("a \"b\"\n")), "Failed(\"a \\\"b\\\"\\n\")");
}

// A host with set rows per back end; it counts what it was asked to store.
struct SetRowsHost final : SpeedTestHost {
  std::vector<DecodeCost> auto_rows, cpu_rows;
  std::optional<std::string> auto_error;
  bool live_after = false;
  int timed = 0;
  std::vector<DecodeCostTable> stored;

  bool recording_live() const override { return live_after && timed == 2; }
  std::string selected_model_id() const override { return "m"; }
  std::optional<std::string> loaded_backend() const override { return "CPU"; }
  std::vector<settings::MeasuredTranscriptionSpeed> measured_speeds() const override { return {}; }
  std::expected<SelfTestRun, std::string> transcribe_clip(std::span<const float>, std::int32_t,
                                                          const engine_abort::AbortFlag&) override {
    return std::unexpected(std::string("not used"));
  }
  void store_measured_speeds(std::vector<settings::MeasuredTranscriptionSpeed>) override {}
  std::expected<std::vector<DecodeCost>, std::string> time_backend(bool cpu, std::span<const std::int32_t>,
                                                                   std::span<const float>, std::span<const float>,
                                                                   const engine_abort::AbortFlag&) override {
    ++timed;
    if (!cpu && auto_error) return std::unexpected(*auto_error);
    return cpu ? cpu_rows : auto_rows;
  }
  void store_decode_cost_table(const DecodeCostTable& table) override { stored.push_back(table); }
  std::string fingerprint() const override { return "0.1.0 linux-x86_64 cpu Sim cores 4/4 mem 1"; }
  bool c_decision_applies() const override { return false; }
  std::vector<decode_config::DictationCuts> recent_dictations() const override { return {}; }
  double session_speed_factor(std::span<const DecodeCost>, std::size_t) const override { return 1.0; }
};

DecodeCost row(const char* backend, bool cpu, std::int32_t threads, double short_s) {
  return {backend, cpu, threads, short_s, short_s * 2};
}

TEST(SpeedTable, ChoosesOnlyATimedRowAndPrefersTheDefaultWithinFivePercent) {
  const struct {
    const char* name;
    std::vector<DecodeCost> auto_rows, cpu_rows;
    std::optional<std::uint64_t> chosen;  // none: no table
  } cases[] = {
      {"a row without a time is never chosen", {row("Vulkan0", false, 4, kNan), row("Vulkan0", false, 8, 0.5)}, {}, 1},
      {"no row with a time: no table", {row("Vulkan0", false, 4, kNan)}, {row("CPU", true, 4, 0.0)}, std::nullopt},
      {"the default within 5 %", {row("Vulkan0", false, 4, 1.0)}, {row("CPU", true, 4, 0.96)}, 0},
      {"5 % faster wins", {row("Vulkan0", false, 4, 1.0)}, {row("CPU", true, 4, 0.95)}, 1},
      {"a default without a time never wins", {row("Vulkan0", false, 4, -1.0)}, {row("CPU", true, 8, 2.0)}, 1},
  };
  for (const auto& c : cases) {
    SetRowsHost host;
    host.auto_rows = c.auto_rows;
    host.cpu_rows = c.cpu_rows;
    const auto table = run_speed_selftest(host, std::vector<float>(16000, 0.1f), 1'800'000'000, std::vector{4, 8}, 4);
    ASSERT_EQ(table.has_value(), c.chosen.has_value()) << c.name;
    if (!table) {
      EXPECT_TRUE(host.stored.empty()) << c.name;
      continue;
    }
    EXPECT_EQ(table->chosen, *c.chosen) << c.name;
    ASSERT_EQ(host.stored.size(), 1u) << c.name;
    EXPECT_EQ(write_speed_table(host.stored[0]), write_speed_table(*table)) << c.name;
    EXPECT_EQ(table->model_id, "m");
    EXPECT_EQ(table->measured_at, 1'800'000'000);
    EXPECT_EQ(table->default_threads, 4);
    EXPECT_EQ(table->fingerprint, host.fingerprint());
    EXPECT_FALSE(table->c_path);
  }
}

TEST(SpeedTable, AutoRowsFirstWithoutRepeatsAndAFailingBackEndLeftOut) {
  log::Capture logs(log::Level::info);
  SetRowsHost host;
  host.auto_rows = {row("CPU", false, 4, 1.0), row("CPU", false, 8, 0.8)};
  host.cpu_rows = {row("CPU", true, 4, 1.0), row("CPU", true, 2, 1.5)};
  const auto table = run_speed_selftest(host, std::vector<float>(16000), 0, std::vector{4, 8}, 4);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->configs, (std::vector{host.auto_rows[0], host.auto_rows[1], host.cpu_rows[1]}));

  SetRowsHost failing;
  failing.auto_error = "no device";
  failing.cpu_rows = {row("CPU", true, 4, 1.0)};
  const auto cpu_only = run_speed_selftest(failing, std::vector<float>(16000), 0, std::vector{4}, 4);
  ASSERT_TRUE(cpu_only);
  EXPECT_EQ(cpu_only->configs, failing.cpu_rows);
  EXPECT_TRUE(logs.contains(log::Level::warn, kLogTarget, "Speed self-test table: Auto backend not timed (no device)"));

  SetRowsHost recording;
  recording.auto_rows = host.auto_rows;
  recording.live_after = true;
  EXPECT_FALSE(run_speed_selftest(recording, std::vector<float>(16000), 0, std::vector{4}, 4));
  EXPECT_TRUE(recording.stored.empty());
}

// The real engine, the trained model and the application's host on a settings store.
struct SpeedOnTheEngine : SelfTestEnv {
  platform::SimPlatform sim;
  std::optional<machine_facts::ComputerFacts> facts;
  void SetUp() override {
    SelfTestEnv::SetUp();
    if (IsSkipped()) return;
    make();
    facts.emplace(sim.platform().machine(), "0.1.0");
  }
  HostServices services() { return {&store, &*manager, &*facts, 2}; }
  AppSpeedTestHost app_host() {
    return AppSpeedTestHost(services(), [] { return false; }, [this] { ++refreshed; });
  }
  int refreshed = 0;
  settings::AppSettings stored() { return *store.get_settings(); }
};

TEST_F(SpeedOnTheEngine, MeasuresOnceUnlessMeasuredOnThisVersionAndHardware) {
  auto host = app_host();
  update([](settings::AppSettings& s) { s.selected_model.clear(); });
  EXPECT_EQ(debug_form(measure_speed_once(host, speech(), 100, 2)), "Skipped(\"no model selected\")");
  update([](settings::AppSettings& s) { s.selected_model = "trained"; });
  EXPECT_EQ(debug_form(measure_speed_once(host, speech(), 100, 2)), "Skipped(\"the model is not loaded\")");
  load();

  // Right model, back end and fingerprint, but no offline samples: measured again.
  const auto key = facts->machine_key();
  update([&](settings::AppSettings& s) {
    s.measured_speeds = {{"other", "CPU", std::nullopt, 9.0, 1, {9.0}, key},
                         {"trained", "CPU", std::nullopt, 5.0, 1, {}, key}};
  });
  const auto samples = repeated(speech(), 5.0);
  const auto outcome = measure_speed_once(host, samples, 1'800'000'000, 2);
  ASSERT_EQ(outcome.kind, SpeedOutcome::Kind::Measured) << debug_form(outcome);
  EXPECT_GT(outcome.rtf, 0.0);
  const auto speeds = stored().measured_speeds;
  ASSERT_EQ(speeds.size(), 2u);
  EXPECT_EQ(speeds.back().model_id, "trained");
  EXPECT_EQ(speeds.back().fingerprint, key);
  EXPECT_FALSE(speeds.back().offline_samples.empty());
  EXPECT_EQ(speeds.back().measured_at, 1'800'000'000);
  EXPECT_EQ(refreshed, 1) << "the session plan is refreshed after storing";

  EXPECT_EQ(debug_form(measure_speed_once(host, samples, 1'800'000'100, 2)),
            "Skipped(\"measured on this app version and hardware\")");
  update([&](settings::AppSettings& s) { s.measured_speeds.back().fingerprint = "0.0.9 " + key.substr(6); });
  EXPECT_EQ(measure_speed_once(host, samples, 1'800'000'200, 2).kind, SpeedOutcome::Kind::Measured)
      << "another version measures again";
}

// A dictation that starts cancels the registered measurement: a skip or no table, nothing stored.
TEST_F(SpeedOnTheEngine, ADictationStartingDuringAMeasurementStoresNothing) {
  load();
  auto host = app_host();
  const auto samples = repeated(speech(), 60.0);
  // Cancels the measurement that registers next, as the start of a dictation does.
  const auto dictation_starts = [] {
    return std::thread([] {
      while (!engine_abort::registered_self_test()) std::this_thread::sleep_for(1ms);
      std::this_thread::sleep_for(10ms);
      engine_abort::cancel_self_test();
    });
  };
  auto first = dictation_starts();
  const auto outcome = measure_speed_once(host, samples, 100, 2);
  first.join();
  auto second = dictation_starts();
  const auto table = run_speed_selftest(host, samples, 100, std::vector{1}, 1);
  second.join();
  EXPECT_EQ(debug_form(outcome), "Skipped(\"a recording started\")");
  EXPECT_FALSE(table);
  EXPECT_TRUE(stored().measured_speeds.empty());
  EXPECT_TRUE(stored().decode_costs.empty());
}

TEST_F(SpeedOnTheEngine, TheTableOfTheCpuAloneAndItsStoring) {
  load();
  auto host = app_host();
  update([](settings::AppSettings& s) {
    s.decode_costs = {{"trained", 1, 4, {{"CPU", false, 4, 1, 2}}, 0, false, "old"},
                      {"other", 1, 4, {{"CPU", false, 4, 1, 2}}, 0, false, "old"}};
  });
  // The test store keeps tables within one thread.
  const auto table = run_speed_selftest(host, speech(), 1'800'000'000, std::vector{1}, 1);
  ASSERT_TRUE(table);
  ASSERT_EQ(table->configs.size(), 1u) << "the CPU row repeats the Auto row on a machine with the CPU alone";
  for (const auto& r : table->configs) {
    EXPECT_EQ(r.backend, "CPU");
    EXPECT_FALSE(r.cpu);
    EXPECT_GT(r.short_s, 0.0);
    EXPECT_GT(r.long_s, 0.0);
  }
  EXPECT_EQ(table->configs[0].threads, 1);
  EXPECT_EQ(table->fingerprint, facts->machine_key());
  const auto costs = stored().decode_costs;
  ASSERT_EQ(costs.size(), 2u) << "one table per model";
  EXPECT_EQ(costs[0].model_id, "other");
  EXPECT_EQ(write_speed_table(costs[1]), write_speed_table(*table)) << "the new table last";
  EXPECT_EQ(refreshed, 1);

  HeadlessSpeedTestHost headless(services());
  update([](settings::AppSettings& s) { s.decode_costs.clear(); });
  EXPECT_TRUE(run_speed_selftest(headless, speech(), 1, std::vector{1}, 1));
  EXPECT_TRUE(stored().decode_costs.empty()) << "the command-line host stores nothing";
}

}  // namespace
}  // namespace vireth::self_test
