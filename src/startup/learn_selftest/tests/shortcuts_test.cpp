// The "shortcuts" and "talkstart" tests against the stand-in application on the simulated desktop
// and the manual clock: the rows' counts and lines, the rounds skipped out of front, the mode put
// back, the presses or recordings that do not come, and the Talk start lines with and without the
// command session the spoken question opens.
#include "startup/learn_selftest/shortcuts.h"

#include <gtest/gtest.h>

#include "assistant/answer_card/card.h"
#include "startup/learn_selftest/tests/selftest_app.h"

namespace vireth::learn_selftest {
namespace {

using namespace std::chrono_literals;
using testing::printed_lines;
using testing::SelftestApp;

std::vector<std::string> run_shortcuts(SelftestApp& app) {
  ::testing::internal::CaptureStdout();
  run_shortcuts_test(app.host);
  return printed_lines(::testing::internal::GetCapturedStdout());
}

std::string row_line(std::string_view row, std::uint32_t delivered, std::uint32_t started, std::uint32_t pasted,
                     std::uint32_t watching, std::uint32_t not_run, std::uint64_t slowest) {
  return "shortcuts " + std::string(row) + "=" + std::to_string(delivered) + "/20 started=" + std::to_string(started) +
         "/20 pasted=" + std::to_string(pasted) + "/20 learning_watching=" + std::to_string(watching) +
         "/20 not_run=" + std::to_string(not_run) + " slowest_delivery_ms=" + std::to_string(slowest);
}

TEST(SelftestStatsLine, SortsAndTakesTheUpperMiddle) {
  const std::vector<std::pair<std::vector<std::uint64_t>, std::string>> cases = {
      {{}, "min=- median=- max=-"},
      {{10, 20, 30, 40}, "min=10 median=30 max=40"},
      {{40, 30, 10, 20}, "min=10 median=30 max=40"},
      {{7}, "min=7 median=7 max=7"},
      {{5, 1, 3}, "min=1 median=3 max=5"},
  };
  for (const auto& [times, line] : cases) EXPECT_EQ(selftest_stats_line(times), line);
}

TEST(ShortcutsTest, ABindingThatDoesNotParseEndsTheTestAtOnce) {
  for (const auto& [id, chord] : std::vector<std::pair<std::string, std::string>>{{"cycle_mode", "escape"}, {"command", "ctrl+tab"}}) {
    SelftestApp app("shortcuts-binding");
    app.set_binding(id, chord);
    const auto start = app.clock.now();
    EXPECT_EQ(run_shortcuts(app), std::vector<std::string>{"shortcuts not_run=all (a binding could not be read)"}) << id;
    EXPECT_EQ(app.clock.now() - start, 0s) << "no 5 s wait";
    EXPECT_EQ(app.desktop().edit([](platform::SimDesktopState& s) { return s.key_log.size(); }), 0U) << "nothing pressed";
  }
}

TEST(ShortcutsTest, EveryRowDeliversStartsAndPastesWithTheScratchFieldInFront) {
  struct Case {
    std::optional<std::string> before;  // the mode selected before the test
    std::string after;
  };
  for (const auto& c : {Case{std::nullopt, "mode_raw"}, Case{"mode_email", "mode_email"}}) {
    SelftestApp app("shortcuts-front");
    app.put_in_front(40, "sim.editor", "scratch");
    if (c.before) app.select(*c.before);
    else app.clear_selected_mode();
    app.start_latency = 35ms;
    const auto lines = run_shortcuts(app);
    ASSERT_EQ(lines.size(), 7U);
    EXPECT_EQ(lines[0], "shortcuts: put the cursor in a scratch text field; starting in 5 s");
    EXPECT_EQ(lines[1], row_line("dictation", 20, 20, 20, 20, 0, 35));
    EXPECT_EQ(lines[2], row_line("command", 20, 20, 0, 0, 0, 35)) << "the command row never counts pastes or learning";
    EXPECT_EQ(lines[3], row_line("mode", 20, 20, 0, 0, 0, 0));
    EXPECT_EQ(lines[4], row_line("busy_dictation", 20, 20, 20, 20, 0, 35));
    EXPECT_EQ(lines[5], row_line("busy_mode", 20, 20, 0, 0, 0, 0));
    EXPECT_EQ(lines[6], "shortcuts done");
    EXPECT_EQ(app.selected_mode(), c.after);
    const auto text = app.front_text();
    EXPECT_NE(text.find("Shortcut check 1.Shortcut check 2."), std::string::npos) << text;
    EXPECT_NE(text.find("Shortcut check 20.Busy check 1."), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("Busy check 20.")) << text;
    EXPECT_EQ(app.talk_requests.size(), 0U) << "the command row's override is cleared";
    EXPECT_FALSE(learn::learn_trace_on());
  }
}

TEST(ShortcutsTest, RoundsOutOfFrontAreSkippedAndCounted) {
  SelftestApp app("shortcuts-away");
  app.put_in_front(40, "sim.editor", "scratch");
  // Another window comes in front as soon as the test selects its mode, after taking the title.
  app.on_mode_change = [&] { app.put_in_front(41, "sim.editor", "other"); };
  const auto lines = run_shortcuts(app);
  ASSERT_EQ(lines.size(), 7U);
  EXPECT_EQ(lines[1], "shortcuts dictation=0/20 started=0/20 pasted=0/20 learning_watching=0/20 not_run=20 slowest_delivery_ms=0");
  EXPECT_EQ(lines[3], row_line("mode", 0, 0, 0, 0, 20, 0));
  EXPECT_EQ(lines[6], "shortcuts done");
  EXPECT_EQ(app.insertions, 0);
}

TEST(ShortcutsTest, PressesAndRecordingsThatDoNotComeLeaveTheirCountsAlone) {
  struct Case {
    std::string name;
    std::function<void(SelftestApp&)> set_up;
    std::string dictation, mode;
    int cancels;  // in the dictation and command rows
  };
  const std::vector<Case> cases = {
      {"no recording", [](SelftestApp& a) { a.can_record = false; }, row_line("dictation", 20, 0, 0, 0, 0, 0),
       row_line("mode", 20, 20, 0, 0, 0, 0), 0},
      // Every second press of the dictation binding is lost: the recording is cancelled.
      {"stop not noticed",
       [](SelftestApp& a) {
         auto presses = std::make_shared<int>(0);
         a.notices = [presses](const std::string& id) { return id != "transcribe" || ++*presses % 2 == 1; };
       },
       row_line("dictation", 20, 20, 0, 0, 0, 0), row_line("mode", 20, 20, 0, 0, 0, 0), 40},
      {"mode press lost", [](SelftestApp& a) { a.notices = [](const std::string& id) { return id != "cycle_mode"; }; },
       row_line("dictation", 20, 20, 20, 20, 0, 0), row_line("mode", 0, 0, 0, 0, 0, 0), 0},
      {"not watched", [](SelftestApp& a) { a.watch = 0; }, row_line("dictation", 20, 20, 20, 0, 0, 0),
       row_line("mode", 20, 20, 0, 0, 0, 0), 0},
  };
  for (const auto& c : cases) {
    SelftestApp app("shortcuts-lost");
    app.put_in_front(40, "sim.editor", "scratch");
    c.set_up(app);
    const auto lines = run_shortcuts(app);
    ASSERT_EQ(lines.size(), 7U) << c.name;
    EXPECT_EQ(lines[1], c.dictation) << c.name;
    EXPECT_EQ(lines[3], c.mode) << c.name;
    EXPECT_FALSE(app.recording) << c.name;
    if (c.name == "stop not noticed") EXPECT_EQ(app.cancels, c.cancels) << "each lost stop cancels its recording";
  }
}

std::vector<std::string> run_talkstart(SelftestApp& app) {
  ::testing::internal::CaptureStdout();
  run_talk_start_test(app.host);
  return printed_lines(::testing::internal::GetCapturedStdout());
}

TEST(TalkStartTest, TwentyRoundsPerScenarioWithTheCommandSessionOrTheTestCard) {
  unsetenv("VIRETH_SELFTEST_CARD_ROUNDS");
  unsetenv("VIRETH_SELFTEST_TARGET");
  unsetenv("VIRETH_SELFTEST_TITLE");
  setenv("VIRETH_SELFTEST_SCRATCH", ::testing::TempDir().c_str(), 1);
  for (const bool session : {true, false}) {
    SelftestApp app("talkstart");
    app.start_latency = 120ms;
    // The spoken question opens the answer card, which makes a command session.
    if (session) app.talk = [&](const std::string& q) { (void)answer_card::show_answer_card(app.handle(), q); };
    const auto lines = run_talkstart(app);
    ASSERT_EQ(lines.size(), 3U) << session;
    EXPECT_EQ(lines[0], std::string("Talk start: after_open started=20/20 under_500ms=20/20 min=120 median=120 max=120 not_run=0 "
                                    "ai_card_opened=") + (session ? "20" : "0") + "/20");
    EXPECT_EQ(lines[1], "Talk start: after_minimise started=20/20 under_500ms=20/20 min=120 median=120 max=120 not_run=0");
    EXPECT_EQ(lines[2], "Talk start: after_close started=20/20 under_500ms=20/20 min=120 median=120 max=120 not_run=0");
    ASSERT_EQ(app.talk_requests.size(), 20U);
    EXPECT_EQ(app.talk_requests[0], "What is a haiku? Answer in three sentences.");
    // after_open: the question's press, then the measured one; the card then is the question's own
    // in a session, the test card otherwise.
    ASSERT_EQ(app.card_questions_at_talk.size(), 80U);
    EXPECT_EQ(app.card_questions_at_talk[0], std::nullopt);
    EXPECT_EQ(app.card_questions_at_talk[1],
              session ? std::optional<std::string>("What is a haiku? Answer in three sentences.") : "Self-test question");
    EXPECT_EQ(app.card_questions_at_talk[40], "Self-test question") << "after_minimise: the minimised test card";
    EXPECT_EQ(app.card_questions_at_talk[60], std::nullopt) << "after_close: no card";
    auto& slot = answer_card::card_slot();
    std::lock_guard lock(slot.mutex);
    EXPECT_FALSE(answer_card::card_is_live(slot.card)) << "every round closes the card";
  }
  unsetenv("VIRETH_SELFTEST_SCRATCH");
}

TEST(TalkStartTest, SlowAndMissingStartsAndTheMissingTalkBinding) {
  setenv("VIRETH_SELFTEST_CARD_ROUNDS", "3", 1);
  setenv("VIRETH_SELFTEST_SCRATCH", ::testing::TempDir().c_str(), 1);
  {
    SelftestApp app("talkstart-slow");
    app.start_latency = 600ms;
    const auto lines = run_talkstart(app);
    ASSERT_EQ(lines.size(), 3U);
    // A recording that starts 600 ms after the press is timed, but not under 500 ms.
    EXPECT_EQ(lines[1], "Talk start: after_minimise started=3/3 under_500ms=0/3 min=600 median=600 max=600 not_run=0");
  }
  {
    SelftestApp app("talkstart-none");
    app.can_record = false;
    const auto lines = run_talkstart(app);
    ASSERT_EQ(lines.size(), 3U);
    EXPECT_EQ(lines[0], "Talk start: after_open started=0/3 under_500ms=0/3 min=- median=- max=- not_run=0 ai_card_opened=0/3");
  }
  {
    SelftestApp app("talkstart-binding");
    app.set_binding("command", "escape");
    EXPECT_EQ(run_talkstart(app), std::vector<std::string>{"Talk start: not_run=all (the Talk binding could not be read)"});
  }
  unsetenv("VIRETH_SELFTEST_CARD_ROUNDS");
  unsetenv("VIRETH_SELFTEST_SCRATCH");
}

}  // namespace
}  // namespace vireth::learn_selftest
