// Signals delivered to this test process: pending signals are coalesced and taken in increasing
// number, none of them ends the process, and termination signals ask for the quit.
#include <csignal>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/signal_handle/signal_handle.h"

namespace vireth::signal_handle {
namespace {

using namespace std::chrono_literals;

struct Recorder {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> seen;
  void add(std::string line) {
    std::lock_guard lock(mutex);
    seen.push_back(std::move(line));
    changed.notify_all();
  }
  std::vector<std::string> wait_for(std::size_t n) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, 5s, [&] { return seen.size() >= n; });
    return seen;
  }
};

TEST(SignalRequests, MapTheTwoUserSignalsOnly) {
  EXPECT_EQ(request_for(SIGUSR1)->binding_id, "command");
  EXPECT_EQ(request_for(SIGUSR1)->source, "SIGUSR1");
  EXPECT_EQ(request_for(SIGUSR2)->binding_id, "transcribe");
  EXPECT_EQ(request_for(SIGUSR2)->source, "SIGUSR2");
  EXPECT_FALSE(request_for(SIGHUP));
}

TEST(SignalThread, CoalescesPendingSignalsAndNeverDies) {
  EXPECT_FALSE(register_signal_handlers({}).has_value());  // nothing installed yet
  ASSERT_TRUE(install_signal_handlers().has_value());
  // Delivered before the thread runs: two SIGUSR2 count as one, SIGUSR1 is taken first.
  std::raise(SIGUSR2);
  std::raise(SIGUSR2);
  std::raise(SIGUSR1);
  auto recorder = std::make_shared<Recorder>();
  ASSERT_TRUE(register_signal_handlers({
      [recorder](std::string_view binding, std::string_view source) {
        recorder->add(std::string(binding) + "/" + std::string(source));
      },
      [recorder] { recorder->add("quit"); },
  }).has_value());
  EXPECT_EQ(recorder->wait_for(2), (std::vector<std::string>{"command/SIGUSR1", "transcribe/SIGUSR2"}));

  std::raise(SIGTERM);
  EXPECT_EQ(recorder->wait_for(3).back(), "quit");
  std::raise(SIGUSR2);
  EXPECT_EQ(recorder->wait_for(4).back(), "transcribe/SIGUSR2");
}

}  // namespace
}  // namespace vireth::signal_handle
