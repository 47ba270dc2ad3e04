// The sidecar with the test server program as the bundled server: start, readiness, warm-up and
// speed, the environment it gets, its log, failures on every attempt, no answer, a server that
// ignores SIGTERM, a crash after the start, and concurrent starts.
#include "models/ollama_manager/sidecar_manager.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "models/ollama_manager/sidecar_log.h"
#include "models/ollama_manager/speed_test_running.h"
#include "sidecar_layout.h"

namespace vireth::ollama {
namespace {

using testing::Layout;
using testing::read_text;
using testing::wait_until;

struct ServerMode {
  explicit ServerMode(const char* mode, const char* eval = nullptr) {
    setenv("VIRETH_TEST_SERVER_MODE", mode, 1);
    if (eval) setenv("VIRETH_TEST_SERVER_EVAL", eval, 1);
    else unsetenv("VIRETH_TEST_SERVER_EVAL");
  }
  ~ServerMode() {
    unsetenv("VIRETH_TEST_SERVER_MODE");
    unsetenv("VIRETH_TEST_SERVER_EVAL");
  }
};

// A start that waits as long as a slow, busy machine may need: a server that works is ready long
// before the deadline, so the tests take no longer for it.
SidecarTimings quick_timings() {
  SidecarTimings timings;
  timings.ready_timeout = std::chrono::seconds(120);
  timings.probe_timeout = std::chrono::seconds(10);
  return timings;
}

std::vector<std::string> environment_of(pid_t pid) {
  const std::string data = read_text("/proc/" + std::to_string(pid) + "/environ");
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < data.size()) {
    const auto end = data.find('\0', start);
    out.push_back(data.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

unsigned mode_of(const std::filesystem::path& path) {
  struct stat st{};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(Sidecar, StartsWarmsUpMeasuresAndStops) {
  Layout layout("normal");
  ServerMode mode("normal", "20:200000000");
  setenv("OLLAMA_DEBUG", "1", 1);
  setenv("Https_Proxy", "http://proxy.example:3128", 1);
  int ready_calls = 0;
  SidecarManager manager(layout.app, layout.sim.platform().paths(), [&] { ++ready_calls; }, quick_timings());
  log::Capture capture;
  EXPECT_EQ(manager.sidecar_state(), SidecarState::NotRunning);
  manager.start_sidecar("tiny-model");
  unsetenv("OLLAMA_DEBUG");
  unsetenv("Https_Proxy");
  ASSERT_EQ(manager.sidecar_state(), SidecarState::Running);
  const auto port = manager.sidecar_port();
  ASSERT_TRUE(port.has_value());
  EXPECT_EQ(ready_calls, 1);
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget,
                               "ollama sidecar: warm-up succeeded for model 'tiny-model': 10.0 ms per token"));
  EXPECT_TRUE(capture.contains(log::Level::debug, kLogTarget, "ollama sidecar: ready on port " + std::to_string(*port)));

  auto settings = layout.store.get_settings();
  ASSERT_TRUE(settings.has_value());
  ASSERT_TRUE(settings->ai_editor_speed.has_value());
  EXPECT_DOUBLE_EQ(settings->ai_editor_speed->ms_per_token, 10.0);
  EXPECT_EQ(settings->ai_editor_speed->key, layout.facts.editor_speed_key("tiny-model"));

  const std::string pid_text = read_text(layout.pid_file());
  ASSERT_FALSE(pid_text.empty());
  EXPECT_EQ(pid_text.find_first_not_of("0123456789"), std::string::npos);
  const pid_t pid = std::stoi(pid_text);
  EXPECT_TRUE(listener_owned_by(pid, *port));

  const auto env = environment_of(pid);
  auto has = [&](const std::string& entry) { return std::find(env.begin(), env.end(), entry) != env.end(); };
  for (const char* entry : {"OLLAMA_NO_CLOUD=1", "HTTP_PROXY=http://127.0.0.1:9", "http_proxy=http://127.0.0.1:9",
                            "HTTPS_PROXY=http://127.0.0.1:9", "https_proxy=http://127.0.0.1:9",
                            "ALL_PROXY=http://127.0.0.1:9", "all_proxy=http://127.0.0.1:9",
                            "NO_PROXY=127.0.0.1,localhost,::1", "no_proxy=127.0.0.1,localhost,::1",
                            "OLLAMA_KEEP_ALIVE=-1", "OLLAMA_NOPRUNE=1"})
    EXPECT_TRUE(has(entry)) << entry;
  EXPECT_TRUE(has("OLLAMA_HOST=127.0.0.1:" + std::to_string(*port)));
  EXPECT_TRUE(has("HOME=" + (layout.data_dir() / "ollama" / "home").string()));
  EXPECT_TRUE(has("OLLAMA_MODELS=" + (layout.data_dir() / "ollama" / "models").string()));
  EXPECT_FALSE(has("OLLAMA_DEBUG=1"));
  EXPECT_FALSE(has("Https_Proxy=http://proxy.example:3128"));

  EXPECT_EQ(mode_of(layout.data_dir() / "ollama" / "models"), 0700u);
  EXPECT_EQ(mode_of(layout.data_dir() / "ollama" / "home"), 0700u);
  EXPECT_EQ(mode_of(layout.sidecar_log()), 0600u);

  manager.start_sidecar("tiny-model");  // already running: nothing changes
  EXPECT_TRUE(capture.contains(log::Level::debug, kLogTarget, "ollama sidecar manager: already running, skipping start"));
  EXPECT_EQ(read_text(layout.pid_file()), pid_text);

  manager.stop_sidecar();
  EXPECT_EQ(manager.sidecar_state(), SidecarState::NotRunning);
  EXPECT_FALSE(manager.sidecar_port().has_value());
  EXPECT_FALSE(std::filesystem::exists(layout.pid_file()));
  EXPECT_TRUE(capture.contains(log::Level::debug, kLogTarget, "ollama sidecar: exited gracefully"));
  manager.stop_sidecar();
  EXPECT_TRUE(capture.contains(log::Level::debug, kLogTarget,
                               "ollama sidecar manager: shutdown called, but no sidecar was running"));

  // The log: a header per start, then the server's lines by kind and length only.
  std::string log_text;
  wait_until([&] {
    log_text = read_text(layout.sidecar_log());
    return log_text.find("output line") != std::string::npos;
  });
  EXPECT_NE(log_text.find(" ollama sidecar start port=" + std::to_string(*port) + " binary="), std::string::npos);
  EXPECT_NE(log_text.find("output line, "), std::string::npos);
  EXPECT_EQ(log_text.find("Hello"), std::string::npos);
  EXPECT_EQ(log_text.find("request"), std::string::npos);
}

TEST(Sidecar, AServerThatExitsOnEveryAttemptFails) {
  Layout layout("exit");
  ServerMode mode("exit");
  SidecarManager manager(layout.app, layout.sim.platform().paths(), nullptr, quick_timings());
  log::Capture capture;
  manager.start_sidecar("m");
  EXPECT_EQ(manager.sidecar_state(), SidecarState::Failed);
  int warnings = 0;
  for (const auto& record : capture.records(kLogTarget))
    if (record.level == log::Level::warn && record.message.find("exited before becoming ready on port") != std::string::npos) {
      ++warnings;
      EXPECT_NE(record.message.find("(exit status: 3); attempt " + std::to_string(warnings) + " of 3"), std::string::npos)
          << record.message;
    }
  EXPECT_EQ(warnings, 3);
  EXPECT_TRUE(capture.contains(log::Level::error, kLogTarget,
                               "ollama sidecar manager: failed to start sidecar: the Ollama sidecar exited before "
                               "becoming ready on all 3 attempts. AI post-processing is unavailable until this is "
                               "resolved."));
  EXPECT_FALSE(std::filesystem::exists(layout.pid_file()));
}

TEST(Sidecar, AServerThatNeverAnswersIsStoppedAtTheDeadline) {
  Layout layout("silent");
  ServerMode mode("silent");
  SidecarTimings timings;
  timings.ready_timeout = std::chrono::seconds(2);
  SidecarManager manager(layout.app, layout.sim.platform().paths(), nullptr, timings);
  auto result = manager.spawn_sidecar("m");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "the Ollama sidecar did not become ready within 2 seconds");
  EXPECT_FALSE(std::filesystem::exists(layout.pid_file()));
  const SidecarError thirty{SidecarError::Kind::NotReady, "", 30};
  EXPECT_EQ(thirty.message(),
            "the Ollama sidecar did not become ready within 30 seconds");
}

TEST(Sidecar, AModelListWithoutModelsIsNotReady) {
  Layout layout("bad-tags");
  ServerMode mode("normal");
  SidecarTimings timings;
  timings.ready_timeout = std::chrono::seconds(1);
  SidecarManager manager(layout.app, layout.sim.platform().paths(), nullptr, timings);
  for (const char* body : {"{}", "not json", R"({"models":{}})"}) {
    setenv("VIRETH_TEST_SERVER_TAGS", body, 1);
    auto result = manager.spawn_sidecar("m");
    ASSERT_FALSE(result.has_value()) << body;
    EXPECT_EQ(result.error().kind, SidecarError::Kind::NotReady) << body;
  }
  unsetenv("VIRETH_TEST_SERVER_TAGS");
}

TEST(Sidecar, AFailedWarmUpKeepsTheServer) {
  Layout layout("warmup-404");
  ServerMode mode("normal");
  setenv("VIRETH_TEST_SERVER_GENERATE_STATUS", "404", 1);
  SidecarManager manager(layout.app, layout.sim.platform().paths(), nullptr, quick_timings());
  log::Capture capture;
  manager.start_sidecar("absent-model");
  unsetenv("VIRETH_TEST_SERVER_GENERATE_STATUS");
  EXPECT_EQ(manager.sidecar_state(), SidecarState::Running);
  EXPECT_TRUE(capture.contains(log::Level::warn, kLogTarget,
                               "ollama sidecar: warm-up request for model 'absent-model' returned status 404 \u2014 the "
                               "model may not be installed yet. The AI editing layer will retry on first use."));
}

TEST(SidecarLog, LargerThanFiveMebibytesIsTruncatedFirst) {
  Layout layout("log-size", false);
  const auto file = layout.root / "logs" / "ollama-sidecar.log";
  for (const std::uintmax_t size : {kMaxLogBytes, kMaxLogBytes + 1}) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(size, 'x');
    auto pipe = open_sidecar_log(file, 4242, layout.server());
    ASSERT_TRUE(pipe.has_value()) << pipe.error();
    const std::string partial = "no line end";
    (void)!write(pipe->write_fd, partial.data(), partial.size());
    close(pipe->write_fd);  // the copying thread ends and closes the file
    std::string text;
    wait_until([&] {
      text = read_text(file);
      return text.find("partial output line, 11 bytes\n") != std::string::npos;
    });
    const auto header = text.find("==== ");
    ASSERT_NE(header, std::string::npos);
    EXPECT_EQ(header, size == kMaxLogBytes ? kMaxLogBytes : 0u) << size;
    EXPECT_NE(text.find(" ollama sidecar start port=4242 binary=~/"), std::string::npos);
    EXPECT_TRUE(text.ends_with("partial output line, 11 bytes\n"));
  }
}

TEST(Sidecar, AServerIgnoringTermIsKilledAfterTheGracePeriod) {
  Layout layout("ignore-term");
  ServerMode mode("ignore-term");
  SidecarManager manager(layout.app, layout.sim.platform().paths(), nullptr, quick_timings());
  manager.start_sidecar("m");
  ASSERT_EQ(manager.sidecar_state(), SidecarState::Running);
  log::Capture capture;
  const auto started = std::chrono::steady_clock::now();
  manager.stop_sidecar();
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, std::chrono::milliseconds(2900));
  EXPECT_TRUE(capture.contains(log::Level::warn, kLogTarget,
                               "ollama sidecar: did not exit within 3s of a graceful stop request \u2014 forcing "
                               "termination. Its model worker process may be left running."));
  EXPECT_TRUE(capture.contains(log::Level::debug, kLogTarget, "ollama sidecar: shut down (forced)"));
  EXPECT_FALSE(capture.contains(log::Level::debug, kLogTarget, "ollama sidecar: exited gracefully"));
  EXPECT_EQ(manager.sidecar_state(), SidecarState::NotRunning);
}

TEST(Sidecar, ATooSlowMachineStopsTheNewServer) {
  Layout layout("slow");
  ServerMode mode("normal", "20:1300000000");
  int ready_calls = 0;
  SidecarManager manager(layout.app, layout.sim.platform().paths(), [&] { ++ready_calls; }, quick_timings());
  log::Capture capture;
  manager.start_sidecar("m");
  EXPECT_EQ(manager.sidecar_state(), SidecarState::NotRunning);
  EXPECT_EQ(ready_calls, 0);
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget,
                               "ollama sidecar manager: this machine is too slow for AI editing; stopping the editor"));
  auto settings = layout.store.get_settings();
  ASSERT_TRUE(settings.has_value() && settings->ai_editor_speed.has_value());
  EXPECT_DOUBLE_EQ(settings->ai_editor_speed->ms_per_token, 65.0);
}

TEST(Sidecar, AShortWarmUpGivesNoMeasurement) {
  Layout layout("short-warmup");
  ServerMode mode("normal", "3:100000000");
  SidecarManager manager(layout.app, layout.sim.platform().paths(), nullptr, quick_timings());
  log::Capture capture;
  manager.start_sidecar("m");
  EXPECT_EQ(manager.sidecar_state(), SidecarState::Running);
  EXPECT_TRUE(capture.contains(log::Level::debug, kLogTarget, "ollama sidecar: warm-up succeeded for model 'm'"));
  EXPECT_FALSE(layout.store.get_settings()->ai_editor_speed.has_value());
}

TEST(Sidecar, TheWarmUpWaitsForARunningSpeedTest) {
  Layout layout("speed-test");
  ServerMode mode("normal");
  SidecarManager manager(layout.app, layout.sim.platform().paths(), nullptr, quick_timings());
  selftest::speed_prewarm_running = true;
  std::thread speed_test([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    selftest::speed_prewarm_running = false;
  });
  log::Capture capture;
  const auto started = std::chrono::steady_clock::now();
  manager.start_sidecar("m");
  const auto took = std::chrono::steady_clock::now() - started;
  speed_test.join();
  EXPECT_EQ(manager.sidecar_state(), SidecarState::Running);
  EXPECT_GE(took, std::chrono::milliseconds(1100));
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "ollama sidecar: warm-up succeeded for model 'm': 10.0 ms per token"));
}

TEST(Sidecar, ACrashedServerIsReportedAsNotRunning) {
  Layout layout("crash");
  ServerMode mode("normal");
  SidecarManager manager(layout.app, layout.sim.platform().paths(), nullptr, quick_timings());
  manager.start_sidecar("m");
  ASSERT_EQ(manager.sidecar_state(), SidecarState::Running);
  const pid_t pid = std::stoi(read_text(layout.pid_file()));
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  EXPECT_TRUE(wait_until([&] { return manager.sidecar_state() == SidecarState::NotRunning; }));
  EXPECT_FALSE(manager.sidecar_port().has_value());
}

TEST(Sidecar, ASecondStartWaitsForTheFirst) {
  Layout layout("concurrent");
  ServerMode mode("normal");
  SidecarManager manager(layout.app, layout.sim.platform().paths(), nullptr, quick_timings());
  log::Capture capture;
  std::thread first([&] { manager.start_sidecar("m"); });
  while (manager.sidecar_state() == SidecarState::NotRunning) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  manager.start_sidecar("m");
  EXPECT_EQ(manager.sidecar_state(), SidecarState::Running);
  first.join();
  int starts = 0;
  for (const auto& record : capture.records(kLogTarget))
    starts += record.message.starts_with("ollama sidecar manager: started successfully on port");
  EXPECT_EQ(starts, 1);
  EXPECT_TRUE(capture.contains(log::Level::debug, kLogTarget, "ollama sidecar manager: a start is in flight, waiting for it"));
}

TEST(Sidecar, MissingServerAndUnsupportedSystem) {
  Layout layout("missing", false);
  SidecarManager manager(layout.app, layout.sim.platform().paths(), nullptr, quick_timings());
  auto result = manager.spawn_sidecar("m");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "the bundled Ollama binary is missing at " + layout.server().string());

  layout.sim.state().executable = std::filesystem::path("vireth");
  result = manager.spawn_sidecar("m");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "could not locate Vireth's own executable: the executable path has no parent directory");
}

TEST(SidecarEnvironment, InheritedNamesToClear) {
  EXPECT_EQ(inherited_vars_to_clear({"ollama_debug=1", "Https_Proxy=x", "PATH=/bin", "NO_PROXY=y", "OLLAMAX=1",
                                     "no_proxy=z", "HTTP_PROXYX=1"}),
            (std::vector<std::string>{"ollama_debug", "Https_Proxy", "NO_PROXY", "no_proxy"}));
}

}  // namespace
}  // namespace vireth::ollama

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  vireth::ollama::testing::log_to_test_home();
  return RUN_ALL_TESTS();
}
