// Starting a desktop application through the Linux opener on an X11 desktop of the test's own,
// beside the platform's own threads: the call returns at once while the started program keeps
// running, even while another thread of the process starts programs of its own, and none of the
// caller's descriptors reaches the started program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/linux.h"
#include "x11_session.h"

extern char** environ;

namespace vireth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string file_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Starts long-running programs one after another, as the program's services start their helper
// processes, with the descriptors they inherit by default; ends them all when it is done.
class BusySpawner {
 public:
  BusySpawner() {
    thread_ = std::thread([this] {
      while (!stop_) {
        char sleep_program[] = "/bin/sleep";
        char seconds[] = "20";
        char* argv[] = {sleep_program, seconds, nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) == 0) {
          std::lock_guard lock(mutex_);
          pids_.push_back(pid);
        }
        std::this_thread::sleep_for(1ms);
      }
    });
  }
  // Ends the spawning and the programs it started (which releases whatever they hold).
  void end() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    for (const pid_t pid : pids_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    pids_.clear();
  }
  ~BusySpawner() { end(); }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<pid_t> pids_;
};

TEST(OpenerX11, ADesktopApplicationStartsWithoutHoldingTheCaller) {
  testing::X11Session session;
  ASSERT_TRUE(session.ok) << session.error;
  auto platform = platform::make_linux_platform();
  const fs::path home = std::getenv("HOME");
  const fs::path data = home / "opener-x11-data";
  fs::create_directories(data / "applications");
  const fs::path started = home / "opener-x11-started";
  fs::remove(started);
  // The desktop file's program keeps running after it has said what it was started with.
  const fs::path script = home / "keeps-running.sh";
  std::ofstream(script) << "#!/bin/sh\necho \"$$ $*\" >> '" << started.string() << "'\nexec sleep 30 <&- >&- 2>&-\n";
  fs::permissions(script, fs::perms::owner_all);
  std::ofstream(data / "applications" / "vireth-test-keeps-running.desktop")
      << "[Desktop Entry]\nType=Application\nName=Keeps running\nExec=" << script.string() << " --from-desktop-file %U\n";
  ::setenv("XDG_DATA_DIRS", data.c_str(), 1);
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);

  // A descriptor of the caller's that is not closed on exec: the started program must not get it.
  int held[2] = {-1, -1};
  ASSERT_EQ(::pipe(held), 0);

  const std::vector<std::string> ids = {"vireth-missing.desktop", "vireth-test-keeps-running.desktop"};
  constexpr int kLaunches = 10;
  BusySpawner spawner;
  auto launched = std::async(std::launch::async, [&] {
    std::string failures;
    for (int i = 0; i < kLaunches; ++i) {
      const std::vector<std::string> args = {"run" + std::to_string(i), "-x"};
      if (auto r = platform->opener().launch_application(ids, args); !r) failures += r.error() + "\n";
    }
    return failures;
  });
  const bool returned = launched.wait_for(10s) == std::future_status::ready;
  spawner.end();  // a launch held by one of these programs returns once they are gone
  EXPECT_TRUE(returned) << "a launch waited on a program started beside it";
  EXPECT_EQ(launched.get(), "");

  // Every launch started the desktop file's program with our arguments alone, and it runs on.
  std::string lines;
  for (const auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
    lines = file_text(started);
    if (std::count(lines.begin(), lines.end(), '\n') >= kLaunches) break;
    std::this_thread::sleep_for(50ms);
  }
  for (int i = 0; i < kLaunches; ++i)
    EXPECT_NE(lines.find(" run" + std::to_string(i) + " -x\n"), std::string::npos) << i << "\n" << lines;
  EXPECT_EQ(lines.find("--from-desktop-file"), std::string::npos) << lines;

  ::close(held[1]);
  pollfd p{held[0], POLLIN, 0};
  const int ready = ::poll(&p, 1, 3000);
  std::istringstream each(lines);
  for (pid_t pid = 0; each >> pid; each.ignore(1 << 20, '\n')) ::kill(pid, SIGKILL);
  EXPECT_EQ(ready, 1) << "a started program holds the caller's descriptor";
  char byte = 0;
  EXPECT_EQ(ready == 1 ? ::read(held[0], &byte, 1) : -2, 0);
  ::close(held[0]);
}

}  // namespace
}  // namespace vireth
