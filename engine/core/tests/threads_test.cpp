// Thread caps, the per-thread abort hook and parallel-for.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "threads.h"
#include "transcribe.h"

namespace transcribe {
namespace {

struct CapReset {
  ~CapReset() {
    transcribe_vireth_set_process_threads_cap(0);
    transcribe_vireth_set_thread_threads_cap(0);
  }
};

TEST(ThreadCaps, TableOfCaps) {
  CapReset reset;
  struct Case {
    int32_t process, thread, request, want;
  } cases[] = {{4, 2, 8, 2}, {4, 6, 8, 4}, {-3, 0, 8, 8}, {0, 0, 1, 1}, {0, 0, 0, 1}, {0, 0, -5, 1}};
  for (const auto& c : cases) {
    transcribe_vireth_set_process_threads_cap(c.process);
    transcribe_vireth_set_thread_threads_cap(c.thread);
    EXPECT_EQ(cap_threads(c.request), c.want) << c.process << " " << c.thread << " " << c.request;
  }
}

TEST(ThreadCaps, ResolveUsesHardwareCount) {
  CapReset reset;
  const int32_t hw = hardware_threads();
  EXPECT_EQ(resolve_threads(0), hw);
  EXPECT_EQ(resolve_threads(hw + 8), hw);
  if (hw > 1) {
    EXPECT_EQ(resolve_threads(1), 1);
  }
  transcribe_vireth_set_thread_threads_cap(1);
  EXPECT_EQ(resolve_threads(0), 1);
}

TEST(ThreadCaps, ThreadCapAndAbortBelongToTheirThread) {
  CapReset reset;
  transcribe_vireth_set_thread_threads_cap(1);
  transcribe_vireth_set_thread_abort([](void*) -> int32_t { return 1; }, nullptr);
  EXPECT_TRUE(thread_abort_installed());
  EXPECT_EQ(poll_thread_abort(), 1);
  int32_t other_cap = 0, other_abort = -1;
  std::thread([&] {
    other_cap = cap_threads(64);
    other_abort = poll_thread_abort();
  }).join();
  EXPECT_EQ(other_cap, 64);
  EXPECT_EQ(other_abort, 0);
  transcribe_vireth_set_thread_abort(nullptr, nullptr);
  EXPECT_FALSE(thread_abort_installed());
  EXPECT_EQ(poll_thread_abort(), 0);
}

TEST(ParallelFor, EachIndexOnceAndResultFlag) {
  EXPECT_TRUE(parallel_for(0, 4, [](int32_t) -> bool { throw std::logic_error("never called"); }));
  std::vector<std::atomic<int>> hits(100);
  EXPECT_TRUE(parallel_for(100, 4, [&](int32_t i) {
    hits[static_cast<size_t>(i)]++;
    return true;
  }));
  for (auto& h : hits) EXPECT_EQ(h.load(), 1);
  std::atomic<int> calls{0};
  EXPECT_FALSE(parallel_for(10, 3, [&](int32_t i) {
    ++calls;
    return i != 4;
  }));
  EXPECT_EQ(calls.load(), 10);  // a false task does not stop the others
}

TEST(ParallelFor, ThreadsCappedByTaskCount) {
  std::mutex mu;
  std::set<std::thread::id> ids;
  parallel_for(3, 16, [&](int32_t) {
    std::lock_guard<std::mutex> lock(mu);
    ids.insert(std::this_thread::get_id());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return true;
  });
  EXPECT_LE(ids.size(), 3u);
}

// An exception in a worker is carried to the caller after every worker has joined; the process
// keeps running.
TEST(ParallelFor, WorkerExceptionReachesTheCaller) {
  std::atomic<int> started{0};
  EXPECT_THROW(parallel_for(64, 4,
                            [&](int32_t i) -> bool {
                              ++started;
                              if (i == 5) throw std::runtime_error("task failed");
                              return true;
                            }),
               std::runtime_error);
  EXPECT_GE(started.load(), 6);
}

}  // namespace
}  // namespace transcribe
