// A second launch: which request its arguments make, and the hand-over through the instance
// socket from a later launch to the running one.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "lib/second_launch.h"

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

TEST(SingleInstance, ALaterLaunchHandsItsArgumentsOver) {
  const auto socket = std::filesystem::path(::testing::TempDir()) / "instance" / "instance.sock";
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::vector<std::string>> launches;
  auto first = SingleInstance::claim(socket, {"vireth"}, [&](std::vector<std::string> args, std::string) {
    std::lock_guard lock(mutex);
    launches.push_back(std::move(args));
    arrived.notify_all();
  });
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_NE(*first, nullptr);  // this one became the instance
  struct stat folder {};
  ASSERT_EQ(::stat(socket.parent_path().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);

  const std::vector<std::string> later = {"vireth", "--toggle-transcription", "", "ünïcode"};
  auto second = SingleInstance::claim(socket, later, [](std::vector<std::string>, std::string) { FAIL(); });
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(*second, nullptr);  // handed over: the later launch ends
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(arrived.wait_for(lock, 5s, [&] { return !launches.empty(); }));
    EXPECT_EQ(launches.front(), later);
  }

  // Once the instance is gone the name is free again, even with a stale socket file left behind.
  first->reset();
  {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket.c_str());
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);  // a crashed instance's socket: the file stays, nobody listens
  }
  auto third = SingleInstance::claim(socket, {"vireth"}, [](std::vector<std::string>, std::string) {});
  ASSERT_TRUE(third.has_value()) << third.error();
  EXPECT_NE(*third, nullptr);
}

}  // namespace
}  // namespace vireth::shell
