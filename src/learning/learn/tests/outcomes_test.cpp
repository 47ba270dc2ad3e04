// Learned fixes checked against their dictation, the dictation's marks, the proof line and the
// zero-edit number, over a real history database.
#include "learning/learn/outcomes.h"

#include <gtest/gtest.h>

#include "learning/dictionary/tests/store_fixture.h"
#include "core/logging/log.h"

namespace vireth::learn {
namespace {

// Sleeps advance nothing; after `pairs_after` sleeps the dictation's save lands.
class SavingClock final : public runtime::Clock {
 public:
  SavingClock(DictationSaves& saves, int pairs_after) : saves_(saves), pairs_after_(pairs_after) {}
  time_point now() const override { return {}; }
  void sleep_for(duration) override {
    if (++sleeps == pairs_after_) saves_.add_pair(7, 70);
  }
  int sleeps = 0;

 private:
  DictationSaves& saves_;
  int pairs_after_;
};

class OutcomesTest : public dictionary::testing::StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    store = std::make_unique<FixStore>(*manager, bus, [] { return FixSettings{}; });
  }
  std::unique_ptr<LearnOutcomes> outcomes(runtime::Clock& clock = runtime::steady_clock()) {
    ProofSurface surface{[this] { return overlay_off; }, [this] { return recording; }, [] { return false; },
                         [this](ProofLine line) { shown.push_back(std::move(line)); }};
    return std::make_unique<LearnOutcomes>(*store, path(), saves, nullptr, std::move(surface), clock);
  }
  void stats_row(std::int64_t id, std::int64_t timestamp, int checked, int edited, int scratched = 0) {
    exec("INSERT INTO dictation_stats_log (history_entry_id, timestamp, word_count, checked, output_edited, scratched) "
         "VALUES (" + std::to_string(id) + ", " + std::to_string(timestamp) + ", 3, " + std::to_string(checked) + ", " +
         std::to_string(edited) + ", " + std::to_string(scratched) + ")");
  }
  events::EventBus bus;
  std::unique_ptr<FixStore> store;
  DictationSaves saves;
  bool overlay_off = false, recording = false;
  std::vector<ProofLine> shown;
};

TEST_F(OutcomesTest, LearnedFixMustCorrectItsDictation) {
  auto host = outcomes();
  log::Capture capture(log::Level::info);
  EXPECT_FALSE(host->store_checked_fix("zorblad", "Zorblat", false, "nothing of it here"));
  EXPECT_TRUE(capture.contains(log::Level::info, kLearnTarget,
                               "Learn from my edits: stored entry failed the next-dictation check; taken back"));
  EXPECT_TRUE(entries().empty());
  const auto kept = host->store_checked_fix("zorblad", "Zorblat", false, "I met zorblad today");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->word, "Zorblat");
  EXPECT_EQ(entries().size(), 1u);
}

TEST_F(OutcomesTest, MarkingWaitsForTheDictationsSave) {
  for (int i = 1; i <= 3; ++i) stats_row(i * 10, 100, 0, 0);
  stats_row(70, 100, 0, 0);
  saves.add_pair(1, 10);
  auto host = outcomes();
  host->mark_dictation_checked(1, false);
  EXPECT_EQ(scalar("SELECT checked * 10 + output_edited FROM dictation_stats_log WHERE history_entry_id = 10"), 10);
  host->mark_dictation_checked(1, true);
  host->mark_dictation_checked(1, false);  // an edited mark is never cleared
  EXPECT_EQ(scalar("SELECT checked * 10 + output_edited FROM dictation_stats_log WHERE history_entry_id = 10"), 11);

  SavingClock never(saves, 1000);
  host = outcomes(never);
  host->mark_dictation_checked(7, true);  // nothing being saved: gives up at once
  EXPECT_EQ(never.sleeps, 0);
  saves.set_current(7, DictationSaves::SaveState::pending);
  host->mark_dictation_checked(7, true);
  EXPECT_EQ(never.sleeps, 40);
  EXPECT_EQ(scalar("SELECT checked FROM dictation_stats_log WHERE history_entry_id = 70"), 0);

  SavingClock later(saves, 3);
  host = outcomes(later);
  host->mark_dictation_checked(7, true);
  EXPECT_EQ(later.sleeps, 3);
  EXPECT_EQ(scalar("SELECT checked * 10 + output_edited FROM dictation_stats_log WHERE history_entry_id = 70"), 11);
}

// A clock whose sleeps run a step: the dictation's save lands after `saved_after` sleeps.
class SaveLandsClock final : public runtime::Clock {
 public:
  SaveLandsClock(DictationSaves& saves, int saved_after) : saves_(saves), saved_after_(saved_after) {}
  time_point now() const override { return {}; }
  void sleep_for(duration) override {
    if (++sleeps == saved_after_) saves_.add_pair(42, 42);
  }
  int sleeps = 0;

 private:
  DictationSaves& saves_;
  int saved_after_;
};

TEST(LastDictationEntry, WaitsForADictationBeingSavedThenFallsBackToTheNewestRow) {
  using State = DictationSaves::SaveState;
  const auto newest = [] { return std::optional<std::int64_t>(9); };
  struct Case {
    const char* name;
    std::optional<State> current;
    int saved_after;
    std::optional<std::int64_t> want;
    int sleeps;
  };
  const Case cases[] = {
      {"nothing being saved: the newest row at once", std::nullopt, 1000, 9, 0},
      {"a save that lands during the waits gives its dictation", State::pending, 3, 42, 3},
      {"a save that never lands: 40 waits, then the newest row", State::pending, 1000, 9, 40},
      {"an earlier dictation already saved", State::saved, 1000, 42, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DictationSaves saves;
    if (c.current == State::pending) saves.set_current(42, State::pending);
    if (c.current == State::saved) saves.set_current(42, State::saved, 42);
    SaveLandsClock clock(saves, c.saved_after);
    EXPECT_EQ(last_dictation_entry(saves, clock, newest), c.want);
    EXPECT_EQ(clock.sleeps, c.sleeps);
  }
}

TEST_F(OutcomesTest, ProofLineTimings) {
  auto host = outcomes();
  const FixSaved a{.word = "Zorblat", .dictionary_id = 1, .editor_only = true};
  const FixSaved b{.word = "Kintu", .dictionary_id = 2, .editor_only = false};
  log::Capture capture(log::Level::info);
  host->show_proof_line({a, a});
  EXPECT_EQ(shown, (std::vector<ProofLine>{{{"Zorblat"}, true}}));
  recording = true;
  host->show_proof_line({a});
  host->show_proof_line({b, a});
  EXPECT_EQ(host->take_pending_proof_line(), (ProofLine{{"Zorblat", "Kintu"}, false}));
  EXPECT_EQ(host->take_last_proof_fixes(), (std::vector<FixSaved>{a, b, a}));
  overlay_off = true;
  host->show_proof_line({b});
  EXPECT_EQ(host->take_last_proof_fixes(), std::vector<FixSaved>{b});
  std::vector<std::string> lines;
  for (const auto& r : capture.records(kOverlayTarget)) lines.push_back(r.message);
  EXPECT_EQ(lines, (std::vector<std::string>{"Learn from my edits: proof line for 1 word(s): Now",
                                             "Learn from my edits: proof line for 1 word(s): AfterDictation",
                                             "Learn from my edits: proof line for 2 word(s): Merged",
                                             "Learn from my edits: proof line for 1 word(s): NoOverlay"}));
}

TEST_F(OutcomesTest, ZeroEditNumber) {
  const std::int64_t now = 10'000'000;
  for (int i = 0; i < 19; ++i) stats_row(i + 1, now - 100 - i, 1, i < 13 ? 0 : 1);
  stats_row(100, now - 10, 1, 0, 1);           // scratched
  stats_row(101, now - 3'000'000, 1, 0);       // older than 30 days
  stats_row(102, now - 5, 0, 0);               // never checked
  auto below = zero_edit_stats(path(), now);
  ASSERT_TRUE(below);
  EXPECT_FALSE(*below);
  stats_row(200, now - 1, 1, 1);
  auto stats = zero_edit_stats(path(), now);
  ASSERT_TRUE(stats);
  EXPECT_EQ(*stats, (ZeroEditStats{13, 20, 65}));
}

}  // namespace
}  // namespace vireth::learn
