// A second launch: which request its arguments make, the hand-over through the instance socket
// from a later launch to the running one, with the clients that would stall it (early, slow,
// idle, or a running instance that never answers), and the lock files.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "shell/program/second_launch.h"
#include "core/logging/log.h"

namespace vireth::shell {
namespace {

using namespace std::chrono_literals;
using A = SecondLaunchAction;

TEST(SecondLaunch, FirstMatchingRuleDecides) {
  struct Case {
    std::vector<std::string> args;
    A action;
  };
  const std::vector<Case> cases = {
      {{}, A::ShowMainWindow},
      {{"vireth"}, A::ShowMainWindow},
      {{"vireth", "vireth:open"}, A::DeepLink},
      {{"vireth", "vireth:open", "--x"}, A::ShowMainWindow},
      {{"vireth", "--toggle-command", "--toggle-transcription"}, A::ToggleTranscription},
      {{"vireth", "--toggle-command"}, A::ToggleCommand},
      {{"vireth", "--toggle-post-process"}, A::ToggleTranscription},
      {{"vireth", "--start-hidden", "--toggle-transcription"}, A::ToggleTranscription},
      {{"vireth", "--cancel", "--learn-selftest"}, A::Cancel},
      {{"vireth", "--cancel=now"}, A::ShowMainWindow},  // whole elements only
      {{"vireth", "--learn-selftest=card"}, A::RefuseLearnSelftest},
      {{"vireth", "--learn-selftestx"}, A::ShowMainWindow},
      {{"--toggle-transcription"}, A::ToggleTranscription},  // the program path counts too
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_EQ(second_launch_action(c.args), c.action) << joined;
  }
}

namespace fs = std::filesystem;

// What the running instance was handed, in order.
class Launches {
 public:
  SingleInstance::OnLaunch handler() {
    return [this](std::vector<std::string> args, std::string) {
      std::lock_guard lock(mutex_);
      seen_.push_back(std::move(args));
      arrived_.notify_all();
    };
  }
  // The launches once there are at least `n`, waiting at most 30 s.
  std::vector<std::vector<std::string>> wait_for(std::size_t n) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, 30s, [&] { return seen_.size() >= n; });
    return seen_;
  }
  std::vector<std::vector<std::string>> now() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::vector<std::string>> seen_;
};

fs::path fresh_socket(const std::string& name) {
  const auto folder = fs::path(::testing::TempDir()) / name;
  fs::remove_all(folder);
  return folder / "instance.sock";
}

std::unique_ptr<SingleInstance> become_instance(const fs::path& socket, const InstanceLimits& limits = {}) {
  auto claimed = SingleInstance::claim(socket, {"vireth"}, limits);
  EXPECT_TRUE(claimed.has_value()) << claimed.error();
  if (!claimed) return nullptr;
  EXPECT_NE(*claimed, nullptr) << "no instance ran, yet this launch did not become one";
  return std::move(*claimed);
}

// A later launch with a client's patience of its own; true when the instance took the arguments.
bool hand_over(const fs::path& socket, const std::vector<std::string>& args, std::chrono::milliseconds patience = 30s) {
  InstanceLimits limits;
  limits.hand_over = patience;
  auto claimed = SingleInstance::claim(socket, args, limits);
  EXPECT_TRUE(claimed.has_value()) << claimed.error();
  return claimed && *claimed == nullptr;
}

// A bare connection to the instance, the way a misbehaving client makes one.
int raw_connection(const fs::path& socket) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether the peer has closed `fd` (waiting at most `limit`).
bool closed_by_peer(int fd, std::chrono::milliseconds limit) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
  char byte;
  return ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

TEST(SingleInstance, ALaterLaunchHandsItsArgumentsOver) {
  const auto socket = fresh_socket("instance");
  Launches launches;
  auto first = become_instance(socket);
  ASSERT_NE(first, nullptr);
  first->serve(launches.handler());
  struct stat folder {};
  ASSERT_EQ(::stat(socket.parent_path().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);

  const std::vector<std::string> later = {"vireth", "--toggle-transcription", "", "ünïcode"};
  EXPECT_TRUE(hand_over(socket, later));  // handed over: the later launch ends
  const auto seen = launches.wait_for(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen.front(), later);

  // Once the instance is gone the name is free again, even with a stale socket file left behind.
  first.reset();
  {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket.c_str());
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);  // a crashed instance's socket: the file stays, nobody listens
  }
  auto third = SingleInstance::claim(socket, {"vireth"});
  ASSERT_TRUE(third.has_value()) << third.error();
  EXPECT_NE(*third, nullptr);
}

// A request that comes while the application is still being built is taken at once but reaches
// the application only when it is ready, and in order; one that waited too long is dropped.
TEST(SingleInstance, RequestsWaitUntilTheApplicationIsReady) {
  const auto socket = fresh_socket("early");
  InstanceLimits limits;
  limits.ready = 30s;
  auto instance = become_instance(socket, limits);
  ASSERT_NE(instance, nullptr);
  Launches launches;
  ASSERT_TRUE(hand_over(socket, {"vireth", "--cancel"}));
  ASSERT_TRUE(hand_over(socket, {"vireth", "--toggle-command"}));
  EXPECT_TRUE(launches.now().empty());  // no handler yet: nothing can have been handed on
  instance->serve(launches.handler());
  EXPECT_EQ(launches.wait_for(2), (std::vector<std::vector<std::string>>{{"vireth", "--cancel"}, {"vireth", "--toggle-command"}}));

  const auto stale_socket = fresh_socket("stale");
  limits.ready = 50ms;
  auto slow_start = become_instance(stale_socket, limits);
  ASSERT_NE(slow_start, nullptr);
  Launches late;
  log::Capture capture(log::Level::warn);
  ASSERT_TRUE(hand_over(stale_socket, {"vireth", "--toggle-transcription"}));
  std::this_thread::sleep_for(200ms);  // start-up takes longer than the request may wait
  slow_start->serve(late.handler());
  ASSERT_TRUE(hand_over(stale_socket, {"vireth", "--cancel"}));
  // Delivered in order: by the time the second is seen, the first has been dropped.
  EXPECT_EQ(late.wait_for(1), (std::vector<std::vector<std::string>>{{"vireth", "--cancel"}}));
  EXPECT_TRUE(capture.contains(log::Level::warn, "vireth_app_lib::single_instance",
                               "Dropped a launch request: Vireth was not ready for it within 50 ms"));
}

// Clients that connect and then send slowly or not at all hold up no other launch, and are cut
// off once their time is up.
TEST(SingleInstance, SlowAndIdleClientsHoldUpNoOtherLaunch) {
  const struct {
    const char* name;
    int idle;            // connections that send nothing
    bool dribbling;      // one more that sends a byte every 100 ms
    std::chrono::milliseconds read;
  } cases[] = {
      {"one slow client", 0, true, 30s},
      {"thirty idle clients", 30, false, 30s},
      {"more idle clients than are read at once", 100, false, 500ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto socket = fresh_socket("stall");
    InstanceLimits limits;
    limits.read = c.read;
    auto instance = become_instance(socket, limits);
    ASSERT_NE(instance, nullptr);
    Launches launches;
    instance->serve(launches.handler());

    std::vector<int> idle;
    for (int i = 0; i < c.idle; ++i) {
      const int fd = raw_connection(socket);
      if (fd >= 0) idle.push_back(fd);  // past the queue's length a connect is refused: still a client
    }
    ASSERT_GE(idle.size(), static_cast<std::size_t>(std::min(c.idle, 30)));
    std::atomic<bool> done{false};
    std::jthread dribbler;
    if (c.dribbling) {
      const int fd = raw_connection(socket);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::send(fd, "/", 1, MSG_NOSIGNAL), 1);
      dribbler = std::jthread([fd, &done] {
        while (!done && ::send(fd, "x", 1, MSG_NOSIGNAL) == 1) std::this_thread::sleep_for(100ms);
        ::close(fd);
      });
    }
    // With the listener's read deadline long, the later launch can only get through while the
    // others are still connected; with it short, once they are cut off.
    EXPECT_TRUE(hand_over(socket, {"vireth", "--toggle-transcription"}, 20s));
    EXPECT_EQ(launches.wait_for(1).size(), 1u);
    if (c.read == 30s) {
      for (const int fd : idle) EXPECT_FALSE(closed_by_peer(fd, 0ms));
    }
    done = true;
    for (const int fd : idle) ::close(fd);
  }
}

TEST(SingleInstance, AClientThatDribblesIsCutOffAtTheReadDeadline) {
  const auto socket = fresh_socket("dribble");
  InstanceLimits limits;
  limits.read = 300ms;
  auto instance = become_instance(socket, limits);
  ASSERT_NE(instance, nullptr);
  instance->serve([](std::vector<std::string>, std::string) {});
  log::Capture capture(log::Level::warn);
  const int fd = raw_connection(socket);
  ASSERT_GE(fd, 0);
  // A byte every 100 ms never lets a single read wait long; the whole message has a deadline.
  const auto until = std::chrono::steady_clock::now() + 30s;
  bool cut = false;
  while (!cut && std::chrono::steady_clock::now() < until) {
    cut = ::send(fd, "x", 1, MSG_NOSIGNAL) != 1 || closed_by_peer(fd, 100ms);
  }
  ::close(fd);
  EXPECT_TRUE(cut);
  EXPECT_TRUE(capture.contains(log::Level::warn, "vireth_app_lib::single_instance",
                               "Cut off 1 launch request(s) not complete within 300 ms"));
}

// A later launch never waits without end for an instance that does not answer, and a signal that
// asks it to end ends the wait.
TEST(SingleInstance, ALaterLaunchGivesUpOnAnInstanceThatDoesNotAnswer) {
  const auto socket = fresh_socket("mute");
  fs::create_directories(socket.parent_path());
  fs::permissions(socket.parent_path(), fs::perms::owner_all);
  // An instance that holds the name: listening but never reading, or not listening yet.
  auto lock = FileLock::try_lock(socket.parent_path() / kInstanceLockFile);
  ASSERT_TRUE(lock && *lock);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket.c_str());
  const int mute = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::bind(mute, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  struct Case {
    const char* name;
    bool listening;
    std::chrono::milliseconds patience;
    bool interrupt;
    std::string error;
  };
  const Case cases[] = {
      {"not listening yet", false, 300ms, false, "the running instance did not answer in time"},
      {"listening, never answering", true, 300ms, false, "the running instance did not answer in time"},
      {"interrupted while waiting", true, 60s, true, "interrupted by a signal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.listening) {
      ASSERT_EQ(::listen(mute, 8), 0);
    }
    std::atomic<bool> signalled{false};
    std::jthread signaller;
    if (c.interrupt) {
      signaller = std::jthread([&signalled] {
        std::this_thread::sleep_for(100ms);
        signalled = true;
      });
    }
    InstanceLimits limits;
    limits.hand_over = c.patience;
    const auto started = std::chrono::steady_clock::now();
    auto claimed = SingleInstance::claim(socket, {"vireth", "--cancel"}, limits, [&] { return signalled.load(); });
    ASSERT_FALSE(claimed.has_value());
    EXPECT_EQ(claimed.error(), c.error);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  }
  ::close(mute);
}

// With no runtime folder, the socket's folder lies where only this user can make it: the nearest
// folder on its path that exists already is this user's, and closed to everyone else (unlike /tmp).
TEST(SingleInstance, WithoutARuntimeFolderTheSocketLiesInTheUsersOwnCache) {
  const auto home = fs::path(::testing::TempDir()) / "fallback-home";
  fs::remove_all(home);
  fs::create_directories(home / "cache");
  fs::permissions(home, fs::perms::owner_all);
  fs::permissions(home / "cache", fs::perms::owner_all);
  const std::string cache = home / "cache";
  const struct {
    const char* cache;  // XDG_CACHE_HOME; null: unset
    const char* home;
    fs::path expected;
  } cases[] = {
      {nullptr, home.c_str(), home / ".cache" / "vireth" / "instance.sock"},
      {cache.c_str(), home.c_str(), home / "cache" / "vireth" / "instance.sock"},
      {"relative/cache", home.c_str(), home / ".cache" / "vireth" / "instance.sock"},  // not absolute: ignored
      {nullptr, nullptr, fs::path()},
  };
  const std::optional<std::string> saved[] = {
      std::getenv("XDG_RUNTIME_DIR") ? std::optional<std::string>(std::getenv("XDG_RUNTIME_DIR")) : std::nullopt,
      std::getenv("XDG_CACHE_HOME") ? std::optional<std::string>(std::getenv("XDG_CACHE_HOME")) : std::nullopt,
      std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt,
  };
  const auto set = [](const char* name, const char* value) { value ? ::setenv(name, value, 1) : ::unsetenv(name); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected.string());
    ::unsetenv("XDG_RUNTIME_DIR");
    set("XDG_CACHE_HOME", c.cache);
    set("HOME", c.home);
    const auto socket = instance_socket_path();
    EXPECT_EQ(socket, c.expected);
    if (socket.empty()) {
      auto claimed = SingleInstance::claim(socket, {"vireth"});
      EXPECT_FALSE(claimed.has_value());
      continue;
    }
    auto existing = socket.parent_path();
    while (!fs::exists(existing)) existing = existing.parent_path();
    struct stat info {};
    ASSERT_EQ(::stat(existing.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, ::getuid()) << existing;
    EXPECT_EQ(info.st_mode & 022, 0u) << existing << " can be written by others";
  }
  set("XDG_RUNTIME_DIR", saved[0] ? saved[0]->c_str() : nullptr);
  set("XDG_CACHE_HOME", saved[1] ? saved[1]->c_str() : nullptr);
  set("HOME", saved[2] ? saved[2]->c_str() : nullptr);
}

TEST(FileLock, OneHolderAtATimeAndNeverThroughALink) {
  const auto folder = fs::path(::testing::TempDir()) / "locks";
  fs::remove_all(folder);
  fs::create_directories(folder);
  auto first = FileLock::try_lock(folder / "instance.lock");
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_NE(*first, nullptr);
  struct stat info {};
  ASSERT_EQ(::stat((folder / "instance.lock").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  auto second = FileLock::try_lock(folder / "instance.lock");
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(*second, nullptr);  // held
  first->reset();
  auto third = FileLock::try_lock(folder / "instance.lock");
  ASSERT_TRUE(third.has_value()) << third.error();
  EXPECT_NE(*third, nullptr);  // free again once released

  fs::create_symlink(folder / "elsewhere", folder / "link.lock");
  EXPECT_FALSE(FileLock::try_lock(folder / "link.lock").has_value());
  EXPECT_FALSE(fs::exists(folder / "elsewhere"));
}

}  // namespace
}  // namespace vireth::shell
