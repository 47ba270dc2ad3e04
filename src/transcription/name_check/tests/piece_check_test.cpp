// Per-piece budgets and applying fixes to the joined text.
#include "transcription/name_check/piece_check.h"

#include <gtest/gtest.h>

#include "core/logging/log.h"

namespace vireth::name_check {
namespace {

TEST(PieceCheck, Budgets) {
  NameCheckState state;
  state.decode_ms_after_stop = 200;
  state.ms_after_stop = 45;
  PieceInfo timed{0, 16000, 0, true, false, std::nullopt};
  EXPECT_DOUBLE_EQ(*piece_budget_ms(state, timed), 5);
  state.decode_ms_after_stop = 1000;
  EXPECT_DOUBLE_EQ(*piece_budget_ms(state, timed), 105);
  state.ms_after_stop = 500;
  EXPECT_DOUBLE_EQ(*piece_budget_ms(state, timed), 0);  // still runs, with nothing to spend
  PieceInfo live{0, 48000, 0, false, false, std::nullopt};
  EXPECT_DOUBLE_EQ(*piece_budget_ms(state, live), 600);
  live.recording_elapsed_s = 6.5;
  EXPECT_DOUBLE_EQ(*piece_budget_ms(state, live), 500);
  live.recording_elapsed_s = 7.01;
  EXPECT_FALSE(piece_budget_ms(state, live));
  live.recording_elapsed_s.reset();
  live.guard_triggered = true;
  EXPECT_FALSE(piece_budget_ms(state, live));
}

NameFix fix(std::vector<std::pair<std::int64_t, std::string>> words, std::vector<std::string> heard, std::string text, float margin) {
  NameFix f;
  for (auto& [t, k] : words) f.words.push_back({t, k});
  f.heard_words = std::move(heard);
  f.text = std::move(text);
  f.margin = margin;
  return f;
}

std::vector<TimedKeyRef> joined(std::vector<std::string> keys) {
  std::vector<TimedKeyRef> out;
  for (std::size_t i = 0; i < keys.size(); ++i) out.push_back({static_cast<std::int64_t>(i * 100), keys[i]});
  return out;
}

TEST(PieceCheck, ApplyingFixes) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> keys;
    std::vector<NameFix> fixes;
    std::string want;
    std::uint64_t applied;
  };
  const std::vector<Case> cases = {
      {"a comma added later stays", "I met nikola, then", {"i", "met", "nikola", "then"},
       {fix({{200, "nikola"}}, {"nikola"}, "Nikola", 5)}, "I met Nikola, then", 1},
      {"a two-word fix drops the blanks between", "see tab  in there", {"see", "tab", "in", "there"},
       {fix({{100, "tab"}, {200, "in"}}, {"tab", "in"}, "Tavin", 5)}, "see Tavin there", 1},
      {"a two-word fix whose first word now has a comma is dropped", "see tab, in there", {"see", "tab", "in", "there"},
       {fix({{100, "tab"}, {200, "in"}}, {"tab", "in"}, "Tavin", 5)}, "see tab, in there", 0},
      {"the larger margin wins the word", "I met nikola", {"i", "met", "nikola"},
       {fix({{200, "nikola"}}, {"nikola"}, "Nicole", 2), fix({{200, "nikola"}}, {"nikola"}, "Nikola", 5)}, "I met Nikola", 1},
      {"a capital carries to the name", "Vandike said", {"vandike", "said"},
       {fix({{0, "vandike"}}, {"Vandike"}, "van Dijk", 5)}, "Van Dijk said", 1},
      {"a small letter keeps the name as stored", "so vandike said", {"so", "vandike", "said"},
       {fix({{100, "vandike"}}, {"vandike"}, "van Dijk", 5)}, "so van Dijk said", 1},
      {"changed times", "I met nikola", {"i", "met", "nikola"}, {fix({{250, "nikola"}}, {"nikola"}, "Nikola", 5)},
       "I met nikola", 0},
      {"word count differs", "I met nikola", {"i", "met"}, {fix({{100, "met"}}, {"met"}, "Met", 5)}, "I met nikola", 0},
  };
  for (const Case& c : cases) {
    const auto [text, applied] = name_check_text(c.text, joined(c.keys), c.fixes);
    EXPECT_EQ(text, c.want) << c.name;
    EXPECT_EQ(applied, c.applied) << c.name;
  }
  EXPECT_EQ(name_check_text("x", std::nullopt, std::vector<NameFix>{fix({{0, "x"}}, {"x"}, "y", 1)}).first, "x");
}

TEST(PieceCheck, CollectAndSummary) {
  NameCheckState state;
  NameCheckOutcome outcome;
  outcome.suspicious_words = 2;
  outcome.rechecked_words = 1;
  outcome.elapsed_ms = 12;
  outcome.decisions = {{"Nikola", {"nicola"}, 1, 1, 4.0f}, {"Bad", {"x"}, 5, 5, 1.0f}};
  const std::vector<stitcher::DecodedWord> words = {{"I", 0, 100}, {"nicola", 300, 500}};
  collect_name_fixes(state, outcome, words, 2000, false);
  ASSERT_EQ(state.fixes.size(), 1u);
  EXPECT_EQ(state.fixes[0].words[0].start_ms, 2300);
  EXPECT_EQ(state.fixes[0].words[0].key, "nicola");
  EXPECT_DOUBLE_EQ(state.ms_while_recording, 12);
  log::Capture capture;
  log_name_check_summary("t", state, 1);
  EXPECT_TRUE(capture.contains(log::Level::info, "t",
                               "Name re-check: 2 suspicious words, 1 re-checked, 1 replaced; 12 ms while recording, 0 ms after "
                               "stop; 0 decodes skipped for budget, 0 cut short"));
}

TEST(PieceCheck, ArmingRestoresTheSwitch) {
  set_name_list(std::make_shared<NameList>(NameList{{make_name_entry("Nikola")}}));
  install_known_word_filter([](std::string_view w) { return w != "nicola"; });
  EXPECT_TRUE(name_check_available());
  store_capture(std::make_unique<HookCapture>());
  {
    CaptureArm arm;
    EXPECT_TRUE(arm.armed());
    EXPECT_TRUE(name_check_armed());
    EXPECT_FALSE(take_capture());  // arming empties the slot
  }
  EXPECT_FALSE(name_check_armed());
  set_name_check_enabled(false);
  {
    CaptureArm arm;
    EXPECT_FALSE(arm.armed());
  }
  set_name_check_enabled(true);
  install_known_word_filter(nullptr);
  set_name_list(nullptr);
  EXPECT_FALSE(name_check_available());
}

}  // namespace
}  // namespace vireth::name_check
