// Two threads saving and reading the history at once for ten seconds: no row is lost and no
// operation fails, "database is locked" included. A correctness test, not a timed one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "history/history_manager/queries.h"
#include "history/history_manager/statistics.h"
#include "test_support.h"

namespace vireth::history::testing {
namespace {

class Concurrency : public HistoryFixture {
 protected:
  void SetUp() override { ASSERT_TRUE(manager->init_database().has_value()); }
};

TEST_F(Concurrency, TwoThreadsSavingAndQueryingLoseNothing) {
  std::atomic<std::int64_t> saved{0};
  std::mutex errors_mutex;
  std::vector<std::string> errors;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  auto worker = [&](int n) {
    for (int i = 0; std::chrono::steady_clock::now() < deadline; ++i) {
      std::vector<std::string> failures;
      auto e = manager->save_transcription_entry(
          {"vireth-" + std::to_string(n) + "-" + std::to_string(i) + ".wav", "words of thread " + std::to_string(n),
           false, std::nullopt, std::nullopt, std::nullopt, 1000, 10, 900});
      if (e) {
        ++saved;
        if (i % 3 == 0) {
          if (auto t = manager->toggle_saved_status(e->id); !t) failures.push_back(t.error());
        }
      } else {
        failures.push_back(e.error());
      }
      if (auto p = load_history_page(dir / "history.db", {std::nullopt, 20, std::string("thread"), std::nullopt}); !p) {
        failures.push_back(p.error());
      }
      if (auto s = get_dictation_stats(dir / "history.db"); !s) failures.push_back(s.error());
      if (!failures.empty()) {
        std::lock_guard lock(errors_mutex);
        errors.insert(errors.end(), failures.begin(), failures.end());
      }
    }
  };
  std::thread a(worker, 1);
  std::thread b(worker, 2);
  a.join();
  b.join();
  EXPECT_TRUE(errors.empty()) << errors.size() << " failures, first: " << (errors.empty() ? "" : errors[0]);
  EXPECT_GT(saved.load(), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM transcription_history"), saved.load());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM dictation_stats_log"), saved.load());
  EXPECT_EQ(sink->count("history-update-payload"), static_cast<std::size_t>(saved.load()) +
                                                        static_cast<std::size_t>(scalar(
                                                            "SELECT COUNT(*) FROM transcription_history WHERE saved = 1")));
}

}  // namespace
}  // namespace vireth::history::testing
