// The worker pool and the barrier: every index of a job runs once, shared jobs hand out their work
// once, jobs from several threads do not mix, a job may call back into its pool, barriers hold
// when threads arrive late, a crew's late joiners meet the others at every sync, a relay's steps
// begin once the work before them is done and wait for nobody who is away, and pools go away
// cleanly whether idle, asleep or never used.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "tensor/threadpool_impl.h"

namespace vt {
namespace {

ThreadPoolParams params(int threads, unsigned poll) {
  ThreadPoolParams p = threadpool_params_default(threads);
  p.poll = poll;
  return p;
}

TEST(ThreadPool, RunCallsEveryIndexOnce) {
  struct Case {
    int threads, nth;
    unsigned poll;
  };
  // nth below, at and above the pool size; workers that spin, and workers that sleep at once.
  for (const Case& c : {Case{1, 1, 50}, Case{1, 4, 50}, Case{4, 4, 50}, Case{4, 2, 50}, Case{4, 9, 0}, Case{3, 3, 0},
                        Case{8, 8, 100}}) {
    ThreadPool pool(params(c.threads, c.poll));
    const int expect_nth = std::min(c.nth, c.threads);
    for (int job = 0; job < 200; ++job) {
      std::vector<std::atomic<int>> calls(static_cast<size_t>(c.threads) + 1);
      std::atomic<int> wrong_nth{0};
      pool.run(c.nth, [&](int ith, int nth) {
        if (nth != expect_nth) wrong_nth.fetch_add(1);
        calls[static_cast<size_t>(ith)].fetch_add(1);
      });
      ASSERT_EQ(wrong_nth.load(), 0) << c.threads << " " << c.nth;
      for (int i = 0; i <= c.threads; ++i)
        ASSERT_EQ(calls[static_cast<size_t>(i)].load(), i < expect_nth ? 1 : 0) << c.threads << " " << c.nth << " " << i;
    }
  }
}

TEST(ThreadPool, SharedJobHandsOutItsWorkOnce) {
  for (unsigned poll : {0u, 50u}) {
    ThreadPool pool(params(4, poll));
    for (int job = 0; job < 300; ++job) {
      constexpr int kItems = 1000;
      std::vector<std::atomic<int>> done(kItems);
      std::vector<std::atomic<int>> by_thread(4);
      std::atomic<int> next{0};
      pool.run_shared([&](int ith) {
        by_thread[static_cast<size_t>(ith)].fetch_add(1);
        for (int i = next.fetch_add(1); i < kItems; i = next.fetch_add(1)) done[static_cast<size_t>(i)].fetch_add(1);
      });
      for (int i = 0; i < kItems; ++i) ASSERT_EQ(done[static_cast<size_t>(i)].load(), 1) << poll << " " << i;
      EXPECT_EQ(by_thread[0].load(), 1);  // the caller always takes part, a worker at most once
      for (int t = 1; t < 4; ++t) ASSERT_LE(by_thread[static_cast<size_t>(t)].load(), 1);
    }
  }
}

// Two threads give one pool jobs at the same time: no call of one job runs while a call of the
// other does (calls last a few microseconds so that overlaps would show), and every job completes.
TEST(ThreadPool, JobsFromTwoThreadsRunInTurn) {
  ThreadPool pool(params(4, 50));
  // The job whose calls are running (high half) and how many of them are (low half).
  std::atomic<uint64_t> inside{0};
  std::atomic<int> mixed{0}, incomplete{0};
  auto call = [&](uint64_t id) {
    uint64_t cur = inside.load();
    for (;;) {
      const uint32_t count = static_cast<uint32_t>(cur);
      if (count != 0 && cur >> 32 != id) {
        mixed.fetch_add(1);
        break;
      }
      if (inside.compare_exchange_weak(cur, id << 32 | (count + 1))) break;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(3);
    while (std::chrono::steady_clock::now() < until) {
    }
    inside.fetch_sub(1);
  };
  auto client = [&](uint64_t who) {
    for (uint64_t job = 0; job < 300; ++job) {
      const uint64_t id = who * 1000 + job;
      std::atomic<int> calls{0};
      if (job % 2 == 0) {
        pool.run(4, [&](int, int) {
          call(id);
          calls.fetch_add(1);
        });
        if (calls.load() != 4) incomplete.fetch_add(1);
      } else {
        std::atomic<int> next{0};
        pool.run_shared([&](int) {
          while (next.fetch_add(1) < 16) {
            call(id);
            calls.fetch_add(1);
          }
        });
        if (calls.load() != 16) incomplete.fetch_add(1);
      }
    }
  };
  std::atomic<bool> go{false};
  auto start = [&](uint64_t who) {
    while (!go.load()) std::this_thread::yield();
    client(who);
  };
  std::thread a(start, 1), b(start, 2);
  go.store(true);
  a.join();
  b.join();
  EXPECT_EQ(incomplete.load(), 0);
  EXPECT_EQ(mixed.load(), 0);
}

TEST(ThreadPool, JobCallingBackIntoItsPoolRunsTheInnerJobInline) {
  ThreadPool pool(params(3, 50));
  std::atomic<int> inner_calls{0}, inner_wrong{0};
  pool.run(3, [&](int, int) {
    pool.run(3, [&](int ith, int nth) {
      if (ith != 0 || nth != 1) inner_wrong.fetch_add(1);
      inner_calls.fetch_add(1);
    });
    pool.run_shared([&](int ith) {
      if (ith != 0) inner_wrong.fetch_add(1);
      inner_calls.fetch_add(1);
    });
  });
  EXPECT_EQ(inner_calls.load(), 6);
  EXPECT_EQ(inner_wrong.load(), 0);
}

// Rounds of work separated by barriers, with a thread arriving late now and then (longer than
// any spin, so the others go to sleep): nobody passes a barrier before all have arrived.
TEST(ThreadPool, BarrierHoldsWithLateArrivals) {
  for (int threads : {2, 4}) {
    ThreadPool pool(params(threads, 50));
    Barrier barrier;
    std::atomic<int> arrived{0}, early{0};
    constexpr int kRounds = 60;
    pool.run(threads, [&](int ith, int nth) {
      for (int round = 0; round < kRounds; ++round) {
        if (round % 10 == 3 && ith == round % nth) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        arrived.fetch_add(1);
        barrier.wait(nth);
        if (arrived.load() < nth * (round + 1)) early.fetch_add(1);
        barrier.wait(nth);  // nobody starts the next round while another still checks this one
      }
    });
    EXPECT_EQ(early.load(), 0) << threads;
    EXPECT_EQ(arrived.load(), threads * kRounds);
  }
}

// A shared job of nodes in two parts separated by a sync, as a graph computes: workers join late,
// and some members are slowed now and then. Nobody passes a sync or a node's end before every
// member that passes it has arrived, and no worker joins a node past its sync.
TEST(ThreadPool, CrewMembersMeetAtEverySyncWhateverTheirStart) {
  constexpr int kNodes = 80;
  // The fewest arrivals a thread saw on passing; at the end it must be every arrival there was.
  auto lower = [](std::atomic<int>& least, int v) {
    for (int cur = least.load(); v < cur && !least.compare_exchange_weak(cur, v);) {
    }
  };
  for (int threads : {2, 4}) {
    ThreadPool pool(params(threads, 50));
    Crew crew;
    std::atomic<int> at_sync[kNodes] = {}, at_end[kNodes] = {}, seen_sync[kNodes], seen_end[kNodes];
    for (int k = 0; k < kNodes; ++k) seen_sync[k] = seen_end[k] = 1 << 20;
    pool.run_shared([&](int ith) {
      const uint32_t start = ith == 0 ? 0 : crew.join();
      if (start == Crew::kDone) return;
      for (uint32_t k = start; k < kNodes; ++k) {
        if (k % 9 == 4 && static_cast<int>(k) % threads == ith) std::this_thread::sleep_for(std::chrono::microseconds(500));
        at_sync[k].fetch_add(1);
        crew.arrive(false);
        lower(seen_sync[k], at_sync[k].load());
        at_end[k].fetch_add(1);
        crew.arrive(true);
        lower(seen_end[k], at_end[k].load());
      }
      if (ith == 0) crew.finish();
    });
    for (int k = 0; k < kNodes; ++k) {
      // Whoever ran a node's first part had arrived before anybody passed its sync, and met the
      // others at its end.
      EXPECT_EQ(seen_sync[k].load(), at_sync[k].load()) << threads << " threads, node " << k;
      EXPECT_EQ(seen_end[k].load(), at_end[k].load()) << threads << " threads, node " << k;
      EXPECT_EQ(at_sync[k].load(), at_end[k].load()) << threads << " threads, node " << k;
    }
    EXPECT_EQ(crew.join(), Crew::kDone);
  }
}

// A graph's steps as the relay hands them out, nodes of one or two parts whose items are taken
// from per-part counters: no step is entered before every item of the one before it was done,
// whoever did it, and a thread that stays away between two steps holds nobody up (the caller
// waits, with a deadline, until the others have gone four phases further without it).
TEST(ThreadPool, RelayStepsBeginOnceTheWorkBeforeThemIsDone) {
  constexpr int kPhases = 60, kItems = 37;
  for (int threads : {2, 3, 4}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    ThreadPool pool(params(threads, 50));
    Relay relay;
    std::vector<std::atomic<int>> taken(kPhases * 2), done(kPhases * 2);
    std::atomic<int> early{0}, skipped_ahead{0};
    std::atomic<bool> waited_too_long{false};
    bool stayed_away = false;  // the caller's own
    pool.run_shared([&](int ith) {
      const auto work = [&](int part) {
        for (int i; (i = taken[part].fetch_add(1)) < kItems;) {
          if (i % 11 == ith) std::this_thread::yield();
          done[part].fetch_add(1);
        }
      };
      for (uint32_t k = relay.enter(0, kPhases); k < kPhases; k = relay.enter(k + 1, kPhases)) {
        if (k > 0 && done[2 * (k - 1) + ((k - 1) % 3 == 1 ? 1 : 0)].load() != kItems) early.fetch_add(1);
        work(2 * k);
        const bool two_parts = k % 3 == 1;
        if (two_parts) {
          if (!relay.next_part()) continue;  // the others finished the node meanwhile
          if (done[2 * k].load() != kItems) early.fetch_add(1);
          work(2 * k + 1);
        }
        relay.leave();
        // The caller stays away until the others are four phases on, once, at the first phase from
        // the sixth on that it takes part in (a busy machine may let the others run a phase without
        // it, so it need not see the sixth itself).
        if (ith == 0 && k >= 5 && !stayed_away) {
          stayed_away = true;
          const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
          while (relay.phase() < 10 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
          if (relay.phase() < 10) waited_too_long = true;
          skipped_ahead = static_cast<int>(relay.phase());
        }
      }
    });
    EXPECT_EQ(early.load(), 0);
    EXPECT_FALSE(waited_too_long.load());
    // Had the others run every phase from the sixth on without the caller, they were held up by
    // nobody either.
    if (stayed_away) EXPECT_GE(skipped_ahead.load(), 10);
    EXPECT_EQ(relay.phase(), static_cast<uint32_t>(kPhases));
    for (int k = 0; k < kPhases; ++k) {
      EXPECT_EQ(done[2 * k].load(), kItems) << "phase " << k;
      EXPECT_EQ(done[2 * k + 1].load(), k % 3 == 1 ? kItems : 0) << "phase " << k;
    }
  }
}

// Pools destroyed at once, after their workers went to sleep, right after a job and while
// another thread waits to use them: each goes away without hanging.
TEST(ThreadPool, DestroyedWhileIdle) {
  for (unsigned poll : {0u, 50u, 100u}) {
    for (int threads : {1, 2, 8}) {
      { ThreadPool never_used(params(threads, poll)); }
      {
        ThreadPool asleep(params(threads, poll));
        asleep.run(threads, [](int, int) {});
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // past any spin
      }
      {
        ThreadPool busy(params(threads, poll));
        std::atomic<int> n{0};
        busy.run_shared([&](int) { n.fetch_add(1); });
        EXPECT_GE(n.load(), 1);
      }
    }
  }
  ThreadPool* pool = threadpool_new(&(static_cast<const ThreadPoolParams&>(params(4, 50))));
  ASSERT_NE(pool, nullptr);
  std::atomic<int> calls{0};
  std::thread user([&] { pool->run(4, [&](int, int) { calls.fetch_add(1); }); });
  user.join();
  threadpool_free(pool);
  EXPECT_EQ(calls.load(), 4);
}

}  // namespace
}  // namespace vt
