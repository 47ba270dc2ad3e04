// The learning decision over the real outcomes and a real history database.
#include "learning/learn/decision.h"
#include "learning/learn/watch_state.h"

#include <gtest/gtest.h>

#include "learning/dictionary/tests/store_fixture.h"
#include "core/logging/log.h"

namespace vireth::learn {
namespace {

constexpr std::string_view kPasted = "I met zorblad today and zorblad smiled";

class DecisionTest : public dictionary::testing::StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    store = std::make_unique<FixStore>(*manager, bus, [] { return FixSettings{}; });
    host = std::make_shared<LearnOutcomes>(*store, path(), saves, nullptr,
                                           ProofSurface{nullptr, nullptr, nullptr, [this](ProofLine l) { shown.push_back(l); }});
    exec("INSERT INTO dictation_stats_log (history_entry_id, timestamp, word_count) VALUES (5, 1, 7)");
    saves.add_pair(9, 5);
    state = std::make_shared<LearnCheckState>(std::string(kPasted), host, 9);
  }
  std::int64_t marks() { return scalar("SELECT checked * 10 + output_edited FROM dictation_stats_log WHERE history_entry_id = 5"); }
  std::vector<std::string> learn_lines() {
    std::vector<std::string> out;
    for (const auto& r : capture.records(kLearnTarget)) out.push_back(r.message);
    return out;
  }
  events::EventBus bus;
  std::unique_ptr<FixStore> store;
  DictationSaves saves;
  std::vector<ProofLine> shown;
  std::shared_ptr<LearnOutcomes> host;
  std::shared_ptr<LearnCheckState> state;
  std::shared_ptr<LearnCheckState> state_ptr() { return state; }
  log::Capture capture{log::Level::info};
};

constexpr std::string_view kReads = "reads 0, max 0 units per read, 0.0 ms";

TEST_F(DecisionTest, UserFixIsLearnedAndTakenBackWhenUndone) {
  decide_learned_fix(*state, std::string("I met Zorblat today and Zorblat smiled"), false);
  ASSERT_EQ(entries().size(), 1u);  // the same pair twice in one diff is stored once
  EXPECT_EQ(entries()[0].right, "Zorblat");
  EXPECT_EQ(marks(), 11);
  EXPECT_EQ(shown, (std::vector<ProofLine>{{{"Zorblat"}, false}}));
  EXPECT_EQ(state->stored.size(), 1u);

  decide_learned_fix(*state, std::string(kPasted), false);
  EXPECT_TRUE(entries().empty());
  EXPECT_EQ(marks(), 11);  // once edited, never reported unedited
  decide_learned_fix(*state, std::string(kPasted), true);
  EXPECT_EQ(learn_lines(),
            (std::vector<std::string>{
                fmt::format("Learn from my edits: edited; 1 learned (2 swapped: 2 learnable, 0 not a misheard word, 0 not "
                            "storable; 0 small edits); {}", kReads),
                fmt::format("Learn from my edits: no change; 0 learned; {}", kReads),
                fmt::format("Learn from my edits: final read, no change; 0 learned; {}", kReads)}));
}

TEST_F(DecisionTest, FirstReadingEqualToThePaste) {
  decide_learned_fix(*state, std::string(kPasted), false);
  EXPECT_EQ(marks(), 10);
  EXPECT_TRUE(entries().empty());
  EXPECT_EQ(learn_lines(), std::vector<std::string>{fmt::format("Learn from my edits: no change; 0 learned; {}", kReads)});
}

TEST_F(DecisionTest, RewriteLearnsNothing) {
  decide_learned_fix(*state, std::string("We had lunch with someone else yesterday"), false);
  EXPECT_EQ(marks(), 11);
  EXPECT_TRUE(entries().empty());
  ASSERT_EQ(learn_lines().size(), 1u);
  EXPECT_EQ(learn_lines()[0],
            fmt::format("Learn from my edits: edited; 0 learned (a rewrite: more than 6 places, a stretch over 3 words, "
                        "or most words changed); {}", kReads));
}

TEST_F(DecisionTest, FailedFinalReadingOnlyLogs) {
  decide_learned_fix(*state, std::nullopt, false);
  decide_learned_fix(*state, std::nullopt, true);
  EXPECT_EQ(marks(), 0);
  EXPECT_EQ(learn_lines(), std::vector<std::string>{fmt::format("Learn from my edits: read failed (unchecked); 0 learned; {}", kReads)});
}

TEST_F(DecisionTest, AppsOwnChangeBecomesTheBaseline) {
  take_as_apps_own(*state, "I met Zorblat today and Zorblat smiled");
  decide_learned_fix(*state, std::string("I met Zorblat today and Zorblat smiled"), true);
  EXPECT_TRUE(entries().empty());
  EXPECT_EQ(marks(), 0);  // the same text as the last one: nothing was decided
  EXPECT_EQ(learn_lines().front(),
            "Learn from my edits: changed with no key press or click; taken as the app's own (nothing learned)");
}

}  // namespace
}  // namespace vireth::learn

namespace vireth::learn {
namespace {

// A pasted dictation followed through the read-back: the user's own edit is learned, the same
// change with no key press is the application's own.
TEST_F(DecisionTest, ReadBackHandsTheUsersEditToTheDecision) {
  const Instant t0 = Instant{} + std::chrono::seconds(100);
  SessionTimer timer{.last_text = std::string(kPasted), .start = t0, .input_baseline = t0, .session = state_ptr(), .token = 9};
  std::vector<LearnEvent> events;
  const std::string edited = "I met Zorblat today and Zorblat smiled";
  update_session_timer(timer, edited, t0, t0 + std::chrono::seconds(1), events, [](Instant) { return true; });
  ASSERT_TRUE(events.empty());
  dispatch_learn_event(LearnEvent{9, timer.session, LearnRead{timer.last_text, true}}, learning_generation(), StoppedTokens{});
  ASSERT_EQ(entries().size(), 1u);
  EXPECT_EQ(marks(), 11);

  auto other = std::make_shared<LearnCheckState>(std::string(kPasted), host, 9);
  SessionTimer quiet{.last_text = std::string(kPasted), .start = t0, .input_baseline = t0, .session = other, .token = 9};
  update_session_timer(quiet, edited, t0, t0 + std::chrono::seconds(1), events, [](Instant) { return false; });
  ASSERT_EQ(events.size(), 1u);
  dispatch_learn_event(events[0], learning_generation(), StoppedTokens{});
  EXPECT_EQ(other->baseline, edited);
  EXPECT_EQ(learn_lines().back(),
            "Learn from my edits: changed with no key press or click; taken as the app's own (nothing learned)");
}

}  // namespace
}  // namespace vireth::learn
