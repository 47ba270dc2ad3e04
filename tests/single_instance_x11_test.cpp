// The single-instance rule with the real program on an X11 desktop of the test's own, against
// the clients that attacked it: a request sent the moment the socket appears, while the first
// instance is still starting; a client that sends a byte now and then; a crowd of idle clients;
// an instance that does not answer, with the later launch told to end; and an instance folder
// that another user made first, or left open to everyone. Each `vireth` has a home of its own.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <pwd.h>

#include <atomic>
#include <optional>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "shell/program/second_launch.h"
#include "core/settings/store.h"
#include "test_fixtures.h"
#include "vireth_child.h"

namespace vireth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kStarted = "Signal handlers registered (SIGUSR1, SIGUSR2)";
constexpr std::string_view kRefusal = "Learn self-test: not run (another Vireth is open; quit it first)";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A home of its own for one `vireth` and the launches after it: the data folder set up so that
// nothing but the program itself starts (no first run, no sound), a runtime folder, a cache.
class Home {
 public:
  // Under /tmp, whatever the build folder: the instance socket's path must stay within the 108
  // bytes a Unix socket address holds.
  explicit Home(const std::string& name)
      : root_(fs::path("/tmp") / ("vireth-test-" + name + "-" + std::to_string(::getpid()))) {
    fs::remove_all(root_);
    for (const auto& d : {data(), root_ / "config", run(), root_ / "cache"}) fs::create_directories(d);
    fs::permissions(root_, fs::perms::owner_all);
    fs::permissions(run(), fs::perms::owner_all);
    settings::SettingsStore store(settings::StoreContext{data(), {"en-US"}, 2, nullptr});
    EXPECT_TRUE(store.load_settings_at_start().has_value());
    EXPECT_TRUE(store.update_settings([](settings::AppSettings& s) {
      s.audio_feedback = false;
      s.first_run_step = settings::FirstRunStep::Done;
      return true;
    }));
  }

  ~Home() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  Home(const Home&) = delete;
  Home& operator=(const Home&) = delete;

  fs::path root() const { return root_; }
  fs::path data() const { return root_ / "data" / "vireth"; }
  fs::path run() const { return root_ / "run"; }
  fs::path socket() const { return run() / "vireth" / "instance.sock"; }
  bool with_runtime_folder = true;

  // The environment of every `vireth` started for this home, then the program and `args`.
  std::vector<std::string> command(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"/usr/bin/env", "-u", "XDG_CACHE_HOME", "-u", "VIRETH_PLATFORM"};
    if (!with_runtime_folder) argv.insert(argv.end(), {"-u", "XDG_RUNTIME_DIR"});
    argv.insert(argv.end(), {"HOME=" + root_.string(), "XDG_DATA_HOME=" + (root_ / "data").string(),
                             "XDG_CONFIG_HOME=" + (root_ / "config").string(), "XDG_STATE_HOME=" + (root_ / "state").string(), "GDK_BACKEND=x11", "VIRETH_AUDIO=portaudio",
                             "VIRETH_LOG=debug"});
    if (with_runtime_folder) argv.push_back("XDG_RUNTIME_DIR=" + run().string());
    argv.push_back(vireth::test_fixtures::built_program("vireth"));
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }

  // Starts `vireth` with `args`, its output in the file `name` of this home.
  std::unique_ptr<testing::Vireth> start(const std::vector<std::string>& args, const std::string& name) const {
    auto child = std::make_unique<testing::Vireth>();
    EXPECT_TRUE(child->start(command(args), false, (root_ / name).string()));
    return child;
  }
  std::string output(const std::string& name) const { return read_file(root_ / name); }

  // Whether `text` appears in the output `name` within `limit`, while `writer` still runs.
  bool wait_for(const std::string& name, std::string_view text, testing::Child& writer, std::chrono::seconds limit = 60s) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    do {
      if (output(name).find(text) != std::string::npos) return true;
      if (writer.wait_exit(50ms) || writer.pid() == 0) return output(name).find(text) != std::string::npos;
    } while (std::chrono::steady_clock::now() < until);
    return false;
  }

 private:
  fs::path root_;
};

bool still_running(testing::Child& child) { return !child.wait_exit(100ms) && child.pid() != 0; }

// An environment variable set (or, with null, unset) while this lives.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A connection to the instance socket as soon as there is one to connect to (none after `limit`).
int connect_when_there(const fs::path& socket, std::chrono::seconds limit) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socket.native().size() >= sizeof address.sun_path) {
    ADD_FAILURE() << "the socket path is too long for a Unix socket: " << socket;
    return -1;
  }
  std::memcpy(address.sun_path, socket.c_str(), socket.native().size() + 1);
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    ::close(fd);
    std::this_thread::sleep_for(200us);
  }
  return -1;
}

// A later launch's message, as `vireth` itself writes it: the working folder, then the arguments.
std::string launch_message(const std::vector<std::string>& args) {
  std::string message = "/";
  message.push_back('\0');
  for (const auto& a : args) {
    message += a;
    message.push_back('\0');
  }
  return message;
}

// Whether the process has a socket open.
bool has_socket(pid_t pid) {
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "fd", ec)) {
    if (fs::read_symlink(fd.path(), ec).string().starts_with("socket:")) return true;
  }
  return false;
}

class SingleInstanceRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { session_ = new testing::X11Session(); }
  static void TearDownTestSuite() { delete session_; }
  void SetUp() override {
    VIRETH_REQUIRE_X11_SESSION(*session_);
  }

  static inline testing::X11Session* session_ = nullptr;
};

// The request reaches the instance while it is still being built: it is taken, and carried out
// once the instance is ready, which it becomes.
TEST_F(SingleInstanceRun, ARequestDuringStartUpWaitsForIt) {
  Home home("si-early");
  std::atomic<int> early{-1};
  std::jthread client([&] {
    const int fd = connect_when_there(home.socket(), 60s);
    if (fd >= 0) {
      const auto message = launch_message({"vireth", "--cancel"});
      if (::send(fd, message.data(), message.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(message.size()))
        ::shutdown(fd, SHUT_WR);
    }
    early = fd;
  });
  auto first = home.start({"--start-hidden"}, "first.out");
  client.join();
  ASSERT_GE(early.load(), 0) << "the instance socket never appeared:\n" << home.output("first.out");
  const bool started = home.wait_for("first.out", kStarted, *first);
  ::close(early);
  ASSERT_TRUE(started) << "vireth ended or did not finish starting; its output:\n" << home.output("first.out");
  ASSERT_TRUE(home.wait_for("first.out", "Operation cancellation completed", *first)) << home.output("first.out");
  const auto out = home.output("first.out");
  EXPECT_LT(out.find(kStarted), out.find("Initiating operation cancellation"));
  EXPECT_TRUE(still_running(*first)) << "vireth ended:\n" << out;
}

// Clients that connect and then send slowly, or nothing, hold up no later launch.
TEST_F(SingleInstanceRun, SlowAndIdleClientsHoldUpNoLaterLaunch) {
  const struct {
    const char* name;
    int idle;
    bool dribbling;
  } cases[] = {{"a client sending a byte every half second", 0, true}, {"thirty idle clients", 30, false}};
  Home home("si-stall");
  auto first = home.start({"--start-hidden"}, "first.out");
  ASSERT_TRUE(home.wait_for("first.out", kStarted, *first)) << home.output("first.out");
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each idle client connects on a thread of its own, as separate programs would: where the
    // listener lets them pile up, their connects wait in line with the later launch's.
    std::mutex idle_mutex;
    std::vector<int> idle;
    std::vector<std::jthread> connectors;
    for (int i = 0; i < c.idle; ++i) {
      connectors.emplace_back([&] {
        const int fd = connect_when_there(home.socket(), 5s);
        std::lock_guard lock(idle_mutex);
        idle.push_back(fd);
      });
    }
    for (int i = 0; i < 100; ++i) {
      {
        std::lock_guard lock(idle_mutex);
        if (idle.size() == static_cast<std::size_t>(c.idle)) break;
      }
      std::this_thread::sleep_for(20ms);
    }
    std::atomic<bool> done{false};
    std::jthread dribbler;
    if (c.dribbling) {
      const int fd = connect_when_there(home.socket(), 5s);
      ASSERT_GE(fd, 0);
      dribbler = std::jthread([fd, &done] {
        for (int i = 0; i < 120 && !done && ::send(fd, "x", 1, MSG_NOSIGNAL) == 1; ++i) std::this_thread::sleep_for(500ms);
        ::close(fd);
      });
    }
    const std::string out = "later-" + std::to_string(++n) + ".out";
    const auto before = home.output("first.out").size();
    auto later = home.start({"--learn-selftest=card"}, out);
    const auto status = later->wait_exit(20s);
    EXPECT_EQ(status, std::optional<int>(0)) << "the later launch did not hand over in time:\n" << home.output(out);
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (home.output("first.out").find(kRefusal, before) == std::string::npos && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(50ms);
    EXPECT_NE(home.output("first.out").find(kRefusal, before), std::string::npos) << "the running instance never heard it";
    done = true;
    connectors.clear();  // joined: every connect has ended
    for (const int fd : idle)
      if (fd >= 0) ::close(fd);
  }
}

// A later launch waiting for an instance that does not answer ends when told to.
TEST_F(SingleInstanceRun, ALaterLaunchEndsOnSigterm) {
  Home home("si-term");
  auto first = home.start({"--start-hidden"}, "first.out");
  ASSERT_TRUE(home.wait_for("first.out", kStarted, *first)) << home.output("first.out");
  ASSERT_EQ(::kill(first->pid(), SIGSTOP), 0);
  auto later = home.start({"--toggle-transcription"}, "later.out");
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (!has_socket(later->pid()) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(::kill(later->pid(), SIGTERM), 0);
  const auto status = later->wait_exit(30s);
  ::kill(first->pid(), SIGCONT);
  EXPECT_EQ(status, std::optional<int>(1));
  EXPECT_NE(home.output("later.out").find("vireth: single instance: interrupted by a signal"), std::string::npos)
      << home.output("later.out");
}

// An instance folder that others can reach gives the first instance no listener; the second
// launch must still not run beside it on the same data folder.
TEST_F(SingleInstanceRun, NeverTwoInstancesOnOneDataFolder) {
  const passwd* nobody = ::getpwnam("nobody");
  const struct {
    const char* name;
    bool runtime_folder;
    bool other_owner;  // the folder belongs to nobody (needs root to set up)
    fs::perms mode;
  } cases[] = {
      {"runtime folder, instance folder open to all", true, false, fs::perms::all},
      {"no runtime folder, fallback made by another user, open to all", false, true, fs::perms::all},
      {"no runtime folder, fallback made by another user, closed", false, true, fs::perms::owner_all},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.other_owner && (::geteuid() != 0 || !nobody)) {
      std::printf("[ SKIPPED ] %s: making a folder another user's needs root\n", c.name);
      continue;
    }
    Home home("si-two-" + std::to_string(++n));
    home.with_runtime_folder = c.runtime_folder;
    fs::path folder = home.socket().parent_path();
    if (!c.runtime_folder) {
      // Where the program puts its socket without a runtime folder: it must be inside the
      // home, which no other user can write, never a name anyone can take under /tmp.
      const ScopedEnv env_home("HOME", home.root().c_str()), env_cache("XDG_CACHE_HOME", nullptr),
          env_runtime("XDG_RUNTIME_DIR", nullptr);
      folder = shell::instance_socket_path().parent_path();
      ASSERT_TRUE(folder.string().starts_with(home.root().string() + "/")) << folder;
    }
    fs::create_directories(folder);
    fs::permissions(folder, c.mode);
    if (c.other_owner) {
      ASSERT_EQ(::chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }

    auto first = home.start({"--start-hidden"}, "first.out");
    ASSERT_TRUE(home.wait_for("first.out", kStarted, *first)) << home.output("first.out");
    EXPECT_NE(home.output("first.out").find("is not private to this user"), std::string::npos) << home.output("first.out");
    auto later = home.start({"--toggle-transcription"}, "later.out");
    const auto status = later->wait_exit(30s);
    EXPECT_EQ(status, std::optional<int>(1)) << "a second instance runs on the data folder:\n" << home.output("later.out");
    EXPECT_NE(home.output("later.out").find("vireth: another Vireth is running on the data folder " + home.data().string()),
              std::string::npos)
        << home.output("later.out");
    EXPECT_TRUE(still_running(*first)) << "the first instance ended:\n" << home.output("first.out");
  }
}

// A data folder made before the first start under the usual umask (as "mkdir -p
// ~/.local/share/vireth/models" makes it) is open to every user: the program closes it, and the
// folders in it, to itself.
TEST_F(SingleInstanceRun, ThePrivateFoldersAreClosedAtStart) {
  Home home("si-modes");
  const auto old_mask = ::umask(022);
  fs::create_directories(home.data() / "models");
  ::umask(old_mask);
  fs::permissions(home.data(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(home.data() / "models", fs::status(home.data()).permissions());
  auto first = home.start({"--start-hidden"}, "first.out");
  ASSERT_TRUE(home.wait_for("first.out", kStarted, *first)) << home.output("first.out");
  for (const auto& folder : {home.data(), home.data() / "models", home.data() / "recordings"}) {
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all) << folder;
  }
}

}  // namespace
}  // namespace vireth
