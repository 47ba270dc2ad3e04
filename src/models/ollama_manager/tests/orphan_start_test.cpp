// An orphan left by a parent that was killed is found through /proc and stopped at the next
// start (the clean-up runs once per process, so this runs in its own test program).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "models/ollama_manager/orphans.h"
#include "models/ollama_manager/sidecar_manager.h"
#include "sidecar_layout.h"

namespace vireth::ollama {
namespace {

TEST(OrphanCleanUp, AServerLeftByAKilledParentIsStoppedAtTheNextStart) {
  testing::Layout layout("orphan");
  const auto models = layout.data_dir() / "ollama" / "models";
  const auto home = layout.data_dir() / "ollama" / "home";
  std::filesystem::create_directories(models);
  std::filesystem::create_directories(home);
  auto port = allocate_port();
  ASSERT_TRUE(port.has_value());
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const std::string server = layout.server().string();
  const auto env = server_environment(own_environment(), home, models, *port);
  setenv("VIRETH_TEST_SERVER_MODE", "ignore-term", 1);  // an orphan that must be killed
  const pid_t parent = fork();
  if (parent == 0) {
    std::vector<char*> envp;
    std::vector<std::string> env_text = env;
    env_text.push_back("VIRETH_TEST_SERVER_MODE=ignore-term");
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t grandchild = fork();
    if (grandchild == 0) {
      char* argv[] = {const_cast<char*>(server.c_str()), const_cast<char*>("serve"), nullptr};
      execve(server.c_str(), argv, envp.data());
      _exit(127);
    }
    (void)!write(report[1], &grandchild, sizeof grandchild);
    raise(SIGKILL);  // the parent dies without stopping its server
  }
  unsetenv("VIRETH_TEST_SERVER_MODE");
  close(report[1]);
  pid_t orphan = -1;
  ASSERT_EQ(read(report[0], &orphan, sizeof orphan), static_cast<ssize_t>(sizeof orphan));
  close(report[0]);
  waitpid(parent, nullptr, 0);

  // Wait until the orphan runs the server program and has been handed to its new parent.
  std::optional<ProcessInfo> info;
  testing::wait_until([&] {
    info = read_process("/proc", static_cast<std::uint32_t>(orphan), true);
    return info && info->comm == server && info->ppid;
  });
  ASSERT_TRUE(info.has_value());
  if (info->ppid != 1u) {
    kill(orphan, SIGKILL);
    GTEST_SKIP() << "orphans are adopted by pid " << info->ppid.value_or(0) << " here, not by pid 1";
  }

  // And until it listens on its port: a server still starting up may yet exit (a port it cannot
  // take), and the clean-up would then race its exit.
  const bool listening = testing::wait_until([&] {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(*port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) close(fd);
    return connected;
  });
  ASSERT_TRUE(listening) << "the orphan server never listened on port " << *port;
  ASSERT_EQ(still_same_process(*info), Identity::Same) << "the orphan server exited before the clean-up ran";
  log::Capture capture;
  // The start waits as long as a slow, busy machine may need (a working server is ready at once).
  SidecarTimings timings;
  timings.ready_timeout = std::chrono::seconds(120);
  timings.probe_timeout = std::chrono::seconds(10);
  SidecarManager manager(layout.app, layout.sim.platform().paths(), nullptr, timings);
  manager.start_sidecar("m");
  EXPECT_EQ(manager.sidecar_state(), SidecarState::Running);
  // Only our orphan is ours to check: a server of another program that is exiting while the table is
  // read has no readable command line and counts as left alone, and an orphan left by another test
  // run on the same machine is stopped beside ours.
  static const std::regex line(
      R"(ollama sidecar: stopped ([1-9][0-9]*) orphaned AI editor process\(es\) from an earlier run; .* left alone \(details unreadable\))");
  bool reported = false;
  for (const auto& record : capture.records(kLogTarget))
    reported |= record.level == log::Level::info && std::regex_match(record.message, line);
  std::string logged;
  for (const auto& record : capture.records(kLogTarget)) logged += record.message + "\n";
  EXPECT_TRUE(reported) << logged;
  EXPECT_EQ(still_same_process(*info), Identity::Gone);
  manager.stop_sidecar();

  // Once per run: a second start does not look again.
  capture.clear();
  manager.start_sidecar("m");
  for (const auto& record : capture.records(kLogTarget))
    EXPECT_EQ(record.message.find("orphan"), std::string::npos) << record.message;
  manager.stop_sidecar();
}

}  // namespace
}  // namespace vireth::ollama

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  vireth::ollama::testing::log_to_test_home();
  return RUN_ALL_TESTS();
}
