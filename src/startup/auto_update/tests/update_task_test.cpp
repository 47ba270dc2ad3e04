// The update thread against a loopback HTTPS server on the simulated platform: the first pass,
// the check, the download with the kept copy on disk, the failures, the quiet-moment install
// into the sim's bundle, and the warm-up after an update. Time runs on a manual clock.
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/settings/tests/store_fixture.h"
#include "startup/auto_update/kept_download.h"
#include "startup/auto_update/tests/update_server.h"
#include "startup/auto_update/update_state.h"
#include "startup/auto_update/update_task.h"
#include "startup/auto_update/warm_up.h"
#include "models/model_download_manager/sha256.h"
#include "platform/sim.h"

namespace vireth::auto_update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shell_plugins::updater::Updater;
using testing::UpdateServer;

std::string file_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The manual clock, counting how often it is read.
class CountingClock final : public runtime::Clock {
 public:
  explicit CountingClock(runtime::ManualClock& clock) : clock_(clock) {}
  time_point now() const override {
    ++readings_;
    return clock_.now();
  }
  void sleep_for(duration d) override { clock_.sleep_for(d); }
  std::uint64_t readings() const { return readings_.load(); }

 private:
  runtime::ManualClock& clock_;
  mutable std::atomic<std::uint64_t> readings_{0};
};

// Whether `done` turned true within a deadline far above need.
bool wait_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

class UpdateTaskTest : public settings::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    ASSERT_TRUE(server.ok());
    fs::create_directories(dir);
    store = std::make_unique<settings::SettingsStore>(context());
    change_settings([](settings::AppSettings& s) { s.first_run_step = settings::FirstRunStep::Done; });
    // The sim's replaceable bundle.
    sim.state().executable = bundle_program;
    fs::create_directories(bundle_program.parent_path());
    std::ofstream(bundle_program) << "0.9.1 program";
    events.add_sink(recorded);
    clock.advance(1h);  // a dictation may have ended "before" the tests' start
  }

  void change_settings(const std::function<void(settings::AppSettings&)>& change) {
    auto s = *store->get_settings();
    change(s);
    ASSERT_TRUE(store->write_settings(s).has_value());
  }

  UpdateServices services() {
    UpdateServices s;
    s.store = store.get();
    s.data_dir = dir;
    s.shared = shared;
    s.events = &events;
    s.clock = &clock;
    s.wall_now = [this] { return wall; };
    s.clock_poll = 5ms;
    s.build_updater = [this] {
      auto& p = sim.platform();
      return Updater::build(shell_plugins::updater::configured_updater(p.paths().executable(), std::string(p.machine().os_name()),
                                                                       std::string(p.machine().arch())),
                            runtime);
    };
    s.bundle_replaceable = [this] { return bundle_replaceable(sim.platform().paths().executable()); };
    s.is_recording = [this] { return recording.load(); };
    s.model_download_running = [this] { return model_downloading.load(); };
    s.dictation_activity = [this] { return activity; };
    s.main_window_visible = [this] { return std::optional<bool>(window_visible); };
    s.main_window_in_front = [this] { return window_in_front; };
    s.restart = [this] { ++restarts; };
    return s;
  }

  std::vector<std::string> statuses() const {
    std::vector<std::string> out;
    for (const auto& e : recorded->named(kStatusEvent)) {
      out.push_back(e.payload["state"].get<std::string>() + (e.payload["version"].is_null() ? "" : " " + e.payload["version"].get<std::string>()));
    }
    return out;
  }
  std::size_t requests_of(const std::string& path) {
    std::size_t n = 0;
    for (const auto& r : server.https().requests()) n += r["path"] == path;
    return n;
  }
  bool logged(log::Level level, std::string_view line) const { return capture.contains(level, kAutoUpdateTarget, line); }
  std::size_t times_logged(std::string_view line) const {
    std::size_t n = 0;
    for (const auto& r : capture.records(kAutoUpdateTarget)) n += r.message == line;
    return n;
  }
  fs::path kept() const { return dir / "update-download"; }

  // Check, then download: the phase is Ready.
  void download_to_ready(AutoUpdateTask& task) {
    task.pass();
    ASSERT_EQ(task.phase(), AutoUpdateTask::Phase::Downloading);
    task.pass();
    ASSERT_EQ(task.phase(), AutoUpdateTask::Phase::Ready);
  }

  const std::string package = std::string(50'000, 'n') + "1.2.0 program";
  UpdateServer server{fs::path(::testing::TempDir()) / "update-task-server"};
  runtime::Runtime runtime{runtime::Runtime::Options{2, 2}};
  platform::SimPlatform sim{platform::sim_state_in(fs::path(::testing::TempDir()) / "update-task-sim")};
  fs::path bundle_program = fs::path(::testing::TempDir()) / "update-task-sim" / "Vireth.app" / "Contents" / "MacOS" / "vireth";
  std::unique_ptr<settings::SettingsStore> store;
  std::shared_ptr<AutoUpdateShared> shared = std::make_shared<AutoUpdateShared>(std::nullopt, false);
  events::EventBus events;
  std::shared_ptr<events::RecordingSink> recorded = std::make_shared<events::RecordingSink>();
  runtime::ManualClock clock;
  std::chrono::system_clock::time_point wall = std::chrono::system_clock::time_point(std::chrono::hours(500'000));
  std::atomic<bool> recording{false};
  std::atomic<bool> model_downloading{false};
  app_nap::DictationActivity activity;
  bool window_visible = false;
  bool window_in_front = false;
  int restarts = 0;
};

TEST_F(UpdateTaskTest, FirstPassTwentySecondsAfterStartChecksDownloadsAndKeepsTheDownload) {
  server.publish("1.2.0", package);
  window_visible = window_in_front = true;  // holds the install back
  CountingClock counting(clock);
  auto s = services();
  s.clock = &counting;
  AutoUpdateTask task(std::move(s));
  auto requests = runtime::make_channel<UpdateRequest>();
  std::thread thread([&] { task.run(*requests); });

  // Each wait reads the clock again and again; two more readings after a change of the clock
  // mean the thread has seen it.
  const auto seen_by_thread = [&] {
    const auto readings = counting.readings();
    return wait_until([&] { return counting.readings() >= readings + 2; });
  };
  ASSERT_TRUE(seen_by_thread());
  clock.advance(19s);
  ASSERT_TRUE(seen_by_thread());
  EXPECT_EQ(recorded->count(kStatusEvent), 0u);
  clock.advance(1s);
  ASSERT_TRUE(recorded->wait_for(kStatusEvent, 2, 60s));  // checking, then downloading
  ASSERT_TRUE(seen_by_thread());
  clock.advance(30s);
  ASSERT_TRUE(recorded->wait_for(kStatusEvent, 4, 60s));  // downloading, then ready
  requests->close();
  thread.join();

  EXPECT_EQ(statuses(), (std::vector<std::string>{"checking", "downloading 1.2.0", "downloading 1.2.0", "ready 1.2.0"}));
  EXPECT_TRUE(logged(log::Level::info, "Auto update: 1.2.0 is available"));
  EXPECT_TRUE(logged(log::Level::info, "Auto update: 1.2.0 downloaded and its signature verified"));
  EXPECT_EQ(file_text(kept() / "update.bin"), package);
  EXPECT_EQ(file_text(kept() / "saved.json"), R"({"version":"1.2.0","len":)" + std::to_string(package.size()) +
                                                   R"(,"sha256":")" + model_download::sha256_of_bytes(package) + R"("})");
  EXPECT_FALSE(fs::exists(kept() / "update.bin.part"));
}

TEST_F(UpdateTaskTest, ChecksAreDueOnceADayAtARequestAndWhenTheClockWentBack) {
  server.publish("0.9.1", "the running version");
  AutoUpdateTask task(services());
  const struct {
    const char* name;
    std::function<void()> before;
    std::size_t checks;  // so far
  } steps[] = {
      {"first pass", [] {}, 1},
      {"right after", [] {}, 1},
      {"a request", [&] { task.request_check(); }, 2},
      {"23 hours later", [&] { wall += 23h; }, 2},
      {"24 hours after the last", [&] { wall += 1h; }, 3},
      {"clock set back a day", [&] { wall -= 24h; }, 4},
  };
  for (const auto& step : steps) {
    step.before();
    task.pass();
    EXPECT_EQ(requests_of("/latest.json"), step.checks) << step.name;
  }
  EXPECT_EQ(task.phase(), AutoUpdateTask::Phase::UpToDate);
  EXPECT_TRUE(logged(log::Level::info, "Auto update: up to date"));
  EXPECT_EQ(shared->status(), (AutoUpdateStatus{AutoUpdateState::upToDate, std::nullopt}));
}

TEST_F(UpdateTaskTest, FailedChecks) {
  const struct {
    const char* name;
    std::function<void()> serve;
    std::string status;
    std::string line;
  } cases[] = {
      {"server down",
       [&] { model_download::test_seam::point_updates_at("https://127.0.0.1:1/latest.json", server.pubkey(), server.https().ca_file()); },
       "idle", "Auto update: check failed (Offline); next check in 24 hours"},
      {"no description", [&] { server.https().script("/latest.json", nlohmann::json::array({{{"status", 404}}})); }, "upToDate",
       "Auto update: up to date"},
      {"not a description", [&] { server.https().put_file("/latest.json", "{"); }, "idle",
       "Auto update: check failed (Other(\"bad update file\")); next check in 24 hours"},
  };
  for (const auto& c : cases) {
    server.publish("1.2.0", package);
    c.serve();
    recorded->clear();
    capture.clear();
    AutoUpdateTask task(services());
    task.pass();
    EXPECT_EQ(statuses(), (std::vector<std::string>{"checking", c.status})) << c.name;
    EXPECT_TRUE(logged(log::Level::info, c.line)) << c.name;
    model_download::test_seam::point_updates_at(server.https().url("/latest.json"), server.pubkey(), server.https().ca_file());
  }
}

TEST_F(UpdateTaskTest, BadSignatureIsNeverInstalledNorTriedAgain) {
  server.publish("1.2.0", package, server.sign(package, /*other_key=*/true));
  AutoUpdateTask task(services());
  task.pass();
  task.pass();
  EXPECT_EQ(task.phase(), AutoUpdateTask::Phase::Idle);
  EXPECT_TRUE(logged(log::Level::warn, "Auto update: 1.2.0 failed its signature check; never installed"));
  EXPECT_FALSE(fs::exists(kept()));

  // Offered again: up to date, and nothing is downloaded.
  task.request_check();
  task.pass();
  task.pass();
  EXPECT_EQ(task.phase(), AutoUpdateTask::Phase::UpToDate);
  EXPECT_EQ(requests_of("/1.2.0.bin"), 1u);
  EXPECT_EQ(statuses().back(), "upToDate");
}

TEST_F(UpdateTaskTest, FailedDownloadIsTriedAgainAtTheNextCheck) {
  server.publish("1.2.0", package);
  server.https().script("/1.2.0.bin", nlohmann::json::array({{{"status", 503}}}));
  AutoUpdateTask task(services());
  task.pass();
  task.pass();
  EXPECT_EQ(task.phase(), AutoUpdateTask::Phase::Idle);
  EXPECT_TRUE(logged(log::Level::info, "Auto update: downloading 1.2.0 failed (Offline); tried again at the next check"));
  task.request_check();
  download_to_ready(task);
}

TEST_F(UpdateTaskTest, TheKeptDownloadIsReusedOnlyWhileItMatchesAndVerifies) {
  server.publish("1.2.0", package);
  {
    AutoUpdateTask first(services());
    download_to_ready(first);
  }
  const std::string forged = "forged program";
  const struct {
    const char* name;
    std::function<void()> change;
    bool reused;
  } cases[] = {
      {"intact", [] {}, true},
      {"truncated", [&] { fs::resize_file(kept() / "update.bin", 100); }, false},
      {"both files rewritten together",
       [&] {
         std::ofstream(kept() / "update.bin", std::ios::binary | std::ios::trunc) << forged;
         std::ofstream(kept() / "saved.json", std::ios::trunc)
             << R"({"version":"1.2.0","len":)" << forged.size() << R"(,"sha256":")" << model_download::sha256_of_bytes(forged)
             << R"("})";
       },
       false},
  };
  for (const auto& c : cases) {
    c.change();
    capture.clear();
    const auto downloads = requests_of("/1.2.0.bin");
    AutoUpdateTask task(services());  // a later start
    download_to_ready(task);
    EXPECT_EQ(logged(log::Level::info, "Auto update: 1.2.0 taken from the download kept on disk"), c.reused) << c.name;
    EXPECT_EQ(logged(log::Level::info, "Auto update: the download kept on disk no longer matches; deleted"), !c.reused) << c.name;
    EXPECT_EQ(requests_of("/1.2.0.bin"), downloads + (c.reused ? 0 : 1)) << c.name;
    EXPECT_EQ(file_text(kept() / "update.bin"), package) << c.name;
  }
}

TEST_F(UpdateTaskTest, QuietMomentRule) {
  server.publish("1.2.0", package, std::nullopt, "- Faster");
  AutoUpdateTask task(services());
  download_to_ready(task);

  const struct {
    const char* name;
    std::function<void()> set;
    std::optional<std::string> reason;
  } cases[] = {
      {"recording and the window in front", [&] { recording = true, window_visible = window_in_front = true; }, "recording"},
      {"dictating", [&] { recording = false, window_visible = window_in_front = false, activity.count = 1; }, "dictating"},
      {"model download", [&] { activity.count = 0, model_downloading = true; }, "downloading"},
      {"window in front", [&] { model_downloading = false, window_visible = window_in_front = true; }, "window in front"},
      {"first run", [&] { window_in_front = false;
                          change_settings([](settings::AppSettings& s) { s.first_run_step = settings::FirstRunStep::Welcome; }); },
       "first run"},
      {"dictated 599 s ago", [&] {
         change_settings([](settings::AppSettings& s) { s.first_run_step = settings::FirstRunStep::Done; });
         activity.last_end = clock.now();
         clock.advance(599s);
       }, "dictated recently"},
      {"still 599 s", [] {}, "dictated recently"},
  };
  for (const auto& c : cases) {
    c.set();
    task.pass();
    ASSERT_EQ(task.phase(), AutoUpdateTask::Phase::Ready) << c.name;
    EXPECT_EQ(statuses().back(), "ready 1.2.0") << c.name;
    EXPECT_EQ(times_logged("Auto update: 1.2.0 waits (" + *c.reason + ")"), 1u) << c.name;
  }
  EXPECT_EQ(restarts, 0);
  EXPECT_EQ(file_text(bundle_program), "0.9.1 program");

  clock.advance(1s);  // 600 s after the dictation
  task.pass();
  EXPECT_EQ(task.phase(), AutoUpdateTask::Phase::Installing);
  EXPECT_EQ(statuses().back(), "installing 1.2.0");
  EXPECT_EQ(shared->status(), (AutoUpdateStatus{AutoUpdateState::installing, "1.2.0"}));
  EXPECT_EQ(file_text(bundle_program), package);
  // The main window is shown but not focused: not in front, and not hidden.
  EXPECT_EQ(file_text(dir / "update-relaunch.json"), R"({"version":"1.2.0","notes":"- Faster","hidden":false})");
  EXPECT_TRUE(logged(log::Level::info, "Auto update: installing 1.2.0 at a quiet moment"));
  EXPECT_TRUE(logged(log::Level::info, "Auto update: 1.2.0 installed; relaunching"));
  EXPECT_EQ(restarts, 1);
  task.pass();  // installing: nothing more
  EXPECT_EQ(restarts, 1);
}

TEST_F(UpdateTaskTest, FailedInstallLeavesNoRelaunchRecordAndIsNotTriedAgain) {
  server.publish("1.2.0", package);
  AutoUpdateTask task(services());
  download_to_ready(task);
  sim.state().executable = fs::path("/usr/bin/vireth");  // no bundle to install into
  task.pass();
  EXPECT_EQ(task.phase(), AutoUpdateTask::Phase::Idle);
  EXPECT_FALSE(fs::exists(dir / "update-relaunch.json"));
  EXPECT_FALSE(fs::exists(kept()));
  EXPECT_EQ(shared->status(), (AutoUpdateStatus{AutoUpdateState::idle, std::nullopt}));
  EXPECT_TRUE(logged(log::Level::warn, "Auto update: installing 1.2.0 failed (Other(\"updater\")); not retried this run"));
  sim.state().executable = bundle_program;
  task.request_check();
  task.pass();
  EXPECT_EQ(task.phase(), AutoUpdateTask::Phase::UpToDate);
  EXPECT_EQ(restarts, 0);
}

TEST_F(UpdateTaskTest, WithoutAReplaceableBundleANewerReleaseIsAvailable) {
  server.publish("1.2.0", package);
  sim.state().executable = fs::path(::testing::TempDir()) / "update-task-sim" / "bin" / "vireth";  // as on Linux
  AutoUpdateTask task(services());
  task.pass();
  EXPECT_EQ(task.phase(), AutoUpdateTask::Phase::Available);
  task.request_check();
  task.pass();  // re-sent without a check
  EXPECT_EQ(statuses(), (std::vector<std::string>{"checking", "available 1.2.0", "available 1.2.0"}));
  EXPECT_EQ(requests_of("/latest.json"), 1u);
  EXPECT_EQ(requests_of("/1.2.0.bin"), 0u);
}

TEST_F(UpdateTaskTest, ModelDownloadHoldsTheDownloadBack) {
  server.publish("1.2.0", package);
  model_downloading = true;
  AutoUpdateTask task(services());
  task.pass();
  task.pass();
  EXPECT_EQ(task.phase(), AutoUpdateTask::Phase::Downloading);
  EXPECT_EQ(requests_of("/1.2.0.bin"), 0u);
  model_downloading = false;
  task.pass();
  EXPECT_EQ(task.phase(), AutoUpdateTask::Phase::Ready);
}

TEST_F(UpdateTaskTest, TurningUpdatesOffDropsTheKeptDownload) {
  server.publish("1.2.0", package);
  AutoUpdateTask task(services());
  download_to_ready(task);
  change_settings([](settings::AppSettings& s) { s.update_checks_enabled = false; });
  task.pass();
  task.pass();
  EXPECT_EQ(task.phase(), AutoUpdateTask::Phase::Idle);
  EXPECT_FALSE(fs::exists(kept()));
  EXPECT_EQ(times_logged("Auto update: turned off; nothing kept"), 1u);
  EXPECT_EQ(shared->status(), (AutoUpdateStatus{AutoUpdateState::off, std::nullopt}));
}

TEST(DictationQuietTime, Table) {
  const runtime::Clock::time_point now{std::chrono::hours(10)};
  EXPECT_EQ(dictation_quiet_time({1, now - 1h}, now), std::nullopt);
  EXPECT_EQ(dictation_quiet_time({0, std::nullopt}, now), runtime::Clock::duration::max());
  EXPECT_EQ(dictation_quiet_time({0, now - 599s}, now), std::chrono::seconds(599));
  EXPECT_EQ(dictation_quiet_time({0, now + 5s}, now), runtime::Clock::duration::zero());
}

TEST(WarmUp, EndsWhenWarmOrAfterFiveMinutes) {
  const struct {
    const char* name;
    int loaded_after_polls;  // -1: never
    int server_ready_after_polls;
    std::chrono::milliseconds took;
  } cases[] = {
      {"model loaded at once", 0, 0, 0ms},
      {"model loads after 3 polls", 3, 0, 1500ms},
      {"the editor's server starts after 5 polls", 0, 5, 2500ms},
      {"model never loads", -1, 0, 300'000ms},
  };
  for (const auto& c : cases) {
    log::Capture capture;
    runtime::ManualClock clock;
    events::EventBus bus;
    auto recorded = std::make_shared<events::RecordingSink>();
    bus.add_sink(recorded);
    WarmUpServices s;
    s.shared = std::make_shared<AutoUpdateShared>(UpdatedNote{"1.2.0", ""}, true);
    s.events = &bus;
    s.clock = &clock;
    const auto polls = [&] { return static_cast<int>(clock.sleeps().size()); };
    s.model_loaded = [&] { return c.loaded_after_polls >= 0 && polls() >= c.loaded_after_polls; };
    s.editor_server_not_ready = [&] { return polls() < c.server_ready_after_polls; };
    after_update_warm_up(s);
    EXPECT_FALSE(s.shared->warming()) << c.name;
    EXPECT_EQ(recorded->count(kWarmEvent), 1u) << c.name;
    EXPECT_EQ(clock.now() - runtime::Clock::time_point{}, c.took) << c.name;
    EXPECT_TRUE(capture.contains(log::Level::info, kAutoUpdateTarget,
                                 "Auto update: warm after the update in " + std::to_string(c.took.count()) + " ms"))
        << c.name;
  }
}

// The warm-up waits for the editor's server until it runs (it is kept only once it answers), also
// while its start has not begun; a start that failed is not waited for.
TEST(WarmUp, TheEditorsServerIsWaitedForUntilItRuns) {
  using ollama::SidecarState;
  const struct {
    SidecarState state;
    bool on_its_way;
  } cases[] = {{SidecarState::Starting, true}, {SidecarState::NotRunning, true}, {SidecarState::Running, false},
               {SidecarState::Failed, false}};
  for (const auto& c : cases) EXPECT_EQ(editor_server_on_its_way(c.state), c.on_its_way) << static_cast<int>(c.state);
}

// A failure that is not the connection's is not reported as Offline.
TEST(UpdateFailures, EachKindOfErrorIsSaidAsWhatHappened) {
  using shell_plugins::updater::UpdaterError;
  using shell_plugins::updater::UpdaterErrorKind;
  const struct {
    UpdaterErrorKind kind;
    std::string text;
  } cases[] = {
      {UpdaterErrorKind::http_client, "Offline"},
      {UpdaterErrorKind::network, "Offline"},
      {UpdaterErrorKind::redirect, "Other(\"redirect refused\")"},
      {UpdaterErrorKind::untrusted_certificate, "Other(\"untrusted certificate\")"},
      {UpdaterErrorKind::too_large, "Other(\"package too large\")"},
      {UpdaterErrorKind::no_install_location, "Other(\"updater\")"},
      {UpdaterErrorKind::signature_mismatch, "Signature"},
  };
  for (const auto& c : cases) EXPECT_EQ(debug_text(classify(UpdaterError{c.kind, "x"})), c.text) << c.text;
}

}  // namespace
}  // namespace vireth::auto_update
