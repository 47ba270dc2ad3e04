// The card self-test: its rounds, the tally, the finding of the card's controls, the clipboard,
// count and voice-state waits, and whole runs on the simulated desktop that stop before a round.
#include "startup/learn_selftest/card/card.h"

#include <gtest/gtest.h>

#include <sstream>

#include "startup/learn_selftest/card/tests/card_page.h"

namespace vireth::learn_selftest {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::CardPage;

TEST(CardRounds, OneToFiftyElseTwenty) {
  struct Case {
    std::optional<std::string_view> value;
    unsigned rounds;
  };
  const std::vector<Case> cases = {
      {std::nullopt, 20}, {"0", 20}, {"51", 20}, {"-5", 20}, {"abc", 20}, {"", 20},     {"+", 20},
      {" 7 ", 7},         {"+7", 7}, {"1", 1},   {"50", 50}, {"007", 7},  {"7x", 20},   {"99999999999999999999", 20},
  };
  for (const auto& c : cases) EXPECT_EQ(card_selftest_rounds_from(c.value), c.rounds) << c.value.value_or("(unset)");
}

TEST(CardTally, SummaryInTheOrderFirstCounted) {
  CardTally empty;
  EXPECT_EQ(empty.summary(), "");
  CardTally tally;
  tally.count("copy", true);
  tally.count("thread_insert", false);
  tally.register_name("stop");
  tally.count("copy", true);
  tally.count("thread_insert", true);
  for (const auto name : {"search_web", "translate_online", "look_up_online"}) tally.register_name(name);
  tally.register_name("copy");  // already counted: unchanged
  EXPECT_EQ(tally.summary(), "copy 2/2, thread_insert 1/2, stop not_run, search_web not_run, translate_online not_run, look_up_online not_run");
  tally.count("stop", false);
  EXPECT_EQ(tally.entries()[2].runs, 1U);
  EXPECT_EQ(tally.entries()[2].ok, 0U);
}

TEST(CardRounds, TextsAndTheOptionOfARound) {
  EXPECT_EQ(card_answer_text("thread", 3), "Card check thread 3 zq3x6.");
  EXPECT_EQ(card_answer_text("option2", 12), "Card check option2 12 zq12x7.");
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> options = {{1, 1}, {2, 2}, {3, 3}, {4, 1}, {5, 2}, {6, 3}, {20, 2}};
  for (const auto& [round, option] : options) EXPECT_EQ(card_round_option(round), option) << round;
}

PageButton control(std::string t, std::string x, std::string z = " answer-actions", std::string c = "answer-button",
                   std::string a = "") {
  return PageButton{std::move(t), std::move(c), std::move(a), std::move(x), std::move(z), {0, 0, 10, 10}, false};
}

// The controls of the card page with an answer, two earlier exchanges and three reply options, in
// page order, as the probe reports them.
std::vector<PageButton> card_page_controls() {
  const std::string head = "answer-card answer-card answer-card-frame";
  return {
      control("minimise", "", head, "answer-icon", "Minimise"),
      control("option-insert-1", "Insert", "answer-option ac-option", "answer-button", "Insert option 1"),
      control("option-insert-2", "Insert", "answer-option ac-option", "answer-button", "Insert option 2"),
      control("option-insert-3", "Insert", "answer-option ac-option", "answer-button", "Insert option 3"),
      control("thread-copy-1", "Copy", " answer-exchange ac-thread-item"),
      control("thread-insert-1", "Insert", " answer-exchange ac-thread-item"),
      control("thread-copy-2", "Copy", " answer-exchange ac-thread-item"),
      control("thread-insert-2", "Insert", " answer-exchange ac-thread-item"),
      control("insert", "Insert", head, "answer-button primary"),
      control("copy", "Copy", head),
      control("listen", "Listen", head),
      control("stop", "Stop", head),
      control("discard", "Discard", head),
      control("more", "More", head),
      control("search-web", "Search the web", head),
      control("lookup-online", "Look it up", head),
      control("ask-mic", "", " answer-ask-row", "answer-icon", "Speak"),
  };
}

TEST(CardControls, FoundByTestIdThenByTheFallbacks) {
  struct Case {
    std::string name;
    std::vector<PageButton> buttons;
    CardAction action;
    std::uint32_t option;
    std::optional<std::string> found;  // the test id, or the text when it has none
  };
  const auto page = card_page_controls();
  const std::vector<Case> cases = {
      {"insert", page, CardAction::Insert, 0, "insert"},
      {"copy", page, CardAction::Copy, 0, "copy"},
      {"listen", page, CardAction::Listen, 0, "listen"},
      {"stop", page, CardAction::Stop, 0, "stop"},
      {"discard", page, CardAction::Discard, 0, "discard"},
      {"search", page, CardAction::SearchWeb, 0, "search-web"},
      {"look", page, CardAction::LookUp, 0, "lookup-online"},
      {"translate (none)", page, CardAction::TranslateOnline, 0, std::nullopt},
      {"minimise", page, CardAction::Minimise, 0, "minimise"},
      {"pill (none)", page, CardAction::Pill, 0, std::nullopt},
      {"undo (none)", page, CardAction::Undo, 0, std::nullopt},
      {"option 2", page, CardAction::Option, 2, "option-insert-2"},
      {"option 3", page, CardAction::Option, 3, "option-insert-3"},
      {"thread insert", page, CardAction::ThreadInsert, 0, "thread-insert-1"},
      // Without test ids.
      {"insert by primary class outside the options",
       {control("", "Use", "answer-option ac-option", "ac-btn-primary"), control("", "Put in", " ac-actions", "ac-btn ac-btn-primary")},
       CardAction::Insert, 0, "Put in"},
      {"insert by text outside the thread",
       {control("", "Insert", " ac-thread-item"), control("", "INSERT", " ac-actions")}, CardAction::Insert, 0, "INSERT"},
      {"copied", {control("", "Copy", " ac-thread-item"), control("", "Copied", " ac-actions")}, CardAction::Copy, 0, "Copied"},
      {"voice-stop before stop", {control("stop-all", "Stop"), control("voice-stop", "Stop")}, CardAction::Stop, 0, "voice-stop"},
      {"discard by class", {control("", "Bin", "", "ac-discard")}, CardAction::Discard, 0, "Bin"},
      {"search text exact case", {control("", "search the web"), control("", "Search the web for it")}, CardAction::SearchWeb, 0,
       "Search the web for it"},
      {"minimise by dash", {control("", "\xE2\x80\x93", "", "ac-icon")}, CardAction::Minimise, 0, "\xE2\x80\x93"},
      {"minimise by label", {control("", "", "", "ac-icon", "Minimise the card")}, CardAction::Minimise, 0, ""},
      {"pill by class", {control("", "Card", "", "ac-pill")}, CardAction::Pill, 0, "Card"},
      {"undo by text", {control("", "Discarded. Undo")}, CardAction::Undo, 0, "Discarded. Undo"},
      {"option by label", {control("", "A", "x"), control("", "B", "", "", "Insert option 2")}, CardAction::Option, 2, "B"},
      {"option by zone order",
       {control("", "1st", " ac-option"), control("", "2nd", " ac-option"), control("", "3rd", " ac-option")}, CardAction::Option, 3, "3rd"},
      {"no third option", {control("", "1st", " ac-option")}, CardAction::Option, 3, std::nullopt},
      {"thread insert by zone", {control("", "Insert", " ac-actions"), control("", "insert", " ac-thread-item")},
       CardAction::ThreadInsert, 0, "insert"},
  };
  for (const auto& c : cases) {
    const auto found = find_card_control(c.buttons, c.action, c.option);
    std::optional<std::string> got;
    if (found) got = found->t.empty() ? found->x : found->t;
    EXPECT_EQ(got, c.found) << c.name;
  }
}

// A field that gives neither its whole text nor its value is counted in what the card reads around
// its caret: the text before it and the selection; one that gives no selection either counts 0.
TEST(CardWaits, CountsInAFieldWithoutAValueAroundItsCaret) {
  struct Case {
    const char* name;
    bool value, range;
    std::int64_t anchor, focus;
    std::size_t count;
  };
  const std::string text = "Card check insert 1 zq1x6. CARD CHECK INSERT 1 zq1x6. tail";
  const std::vector<Case> cases = {
      {"whole text", true, true, 0, 0, 2},
      {"caret at the end", false, true, 58, 58, 2},
      {"caret after the first", false, true, 27, 27, 1},
      {"second one selected", false, true, 53, 27, 2},
      {"caret at the start", false, true, 0, 0, 0},
      {"nothing readable", false, false, 58, 58, 0},
  };
  CardPage page;
  const auto host = page.host();
  for (const auto& c : cases) {
    page.sim.state().desktop->edit([&](platform::SimDesktopState& s) {
      auto app = platform::sim_text_app(20, "editor", "Card doc", text);
      auto& f = app.fields[0];
      f.reports_value = c.value;
      f.reports_range = c.range;
      f.anchor = c.anchor;
      f.focus = c.focus;
      s.apps = {std::move(app)};
    });
    EXPECT_EQ(count_in_target(host, "card check insert 1 zq1x6."), c.count) << c.name;
  }
}

TEST(CardWaits, ClipboardCountsAndVoiceStates) {
  CardPage page;
  const auto host = page.host();
  auto& board = page.sim.platform().pasteboard();
  const auto put = [&](std::string text) {
    (void)board.write({platform::PasteboardItem{{{platform::kPlainTextType, std::move(text)}}}});
  };
  put("  Card check copy 1 zq1x4.\n");
  auto start = page.clock.now();
  EXPECT_TRUE(wait_clipboard_text(host, "Card check copy 1 zq1x4."));
  EXPECT_EQ(page.clock.now(), start);
  // The sentinel replaced the answer and nothing copied it again.
  put("s26b sentinel 1");
  EXPECT_FALSE(wait_clipboard_text(host, "Card check copy 1 zq1x4."));
  EXPECT_GE(page.clock.now() - start, 1500ms);

  // The count of a text in the target's field, in any case, without overlaps.
  page.sim.state().desktop->edit([](platform::SimDesktopState& s) {
    s.apps = {platform::sim_text_app(20, "editor", "Card doc", "Card check thread 3 zq3x6. card check THREAD 3 zq3x6. x")};
  });
  EXPECT_EQ(count_in_target(host, "Card check thread 3 zq3x6."), 2U);
  EXPECT_EQ(count_in_target(host, "aa"), 0U);
  start = page.clock.now();
  EXPECT_FALSE(wait_count_above(host, "card check thread 3 zq3x6.", 2));
  EXPECT_GE(page.clock.now() - start, 3s);
  EXPECT_TRUE(wait_count_above(host, "card check thread 3 zq3x6.", 1));

  auto recorder = record_voice_states(host);
  const auto before = page.clock.now();
  (void)testing::card_bus().emit("voice-state", json{{"state", "speaking"}});
  page.clock.advance(40ms);
  const auto since = page.clock.now();
  (void)testing::card_bus().emit("voice-state", json{{"state", 3}});
  EXPECT_EQ(wait_voice_state(*recorder, "speaking", before, 1000), 0ms);
  EXPECT_EQ(wait_voice_state(*recorder, "speaking", since, 1000), std::nullopt);  // it came before
  page.clock.advance(10ms);
  const auto idle_at = page.clock.now();
  (void)testing::card_bus().emit("voice-state", json{{"state", "idle"}, {"id", 4}});
  EXPECT_EQ(wait_voice_state(*recorder, "idle", since, 5000), idle_at - since);
  testing::card_bus().remove_sink(recorder);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Changes the desktop when the test first sleeps `at`.
class CueClock final : public runtime::Clock {
 public:
  CueClock(runtime::Clock::duration at, std::function<void()> cue) : at_(at), cue_(std::move(cue)) {}
  time_point now() const override { return clock_.now(); }
  void sleep_for(duration d) override {
    clock_.sleep_for(d);
    if (d == at_ && cue_) std::exchange(cue_, {})();
  }
  void wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, duration d) override { clock_.wait_for(lock, cv, d); }

 private:
  runtime::ManualClock clock_;
  duration at_;
  std::function<void()> cue_;
};

std::vector<std::string> chips_only_lines() {
  std::vector<std::string> lines = {"Card self-test: waiting up to 20 s for the notes window in front",
                                    "Card self-test: chips target=notes rounds=7", "Card self-test: chips card page ready=false"};
  for (const auto* chip : {"another", "shorter", "more_formal", "warmer", "simpler", "example", "five_more", "translate"})
    lines.push_back(fmt::format("Card self-test: chip {} 0/7 (failed: shown 7)", chip));
  lines.push_back("Card self-test: chips 8 types, 0/56 clicks read back, click to chips back min=- median=- max=-");
  return lines;
}

TEST(CardRun, StopsBeforeTheRoundsAndPutsThePointerBack) {
  struct Case {
    std::string name;
    std::string title;      // VIRETH_SELFTEST_TITLE
    std::string only;       // VIRETH_SELFTEST_CARD_ONLY
    bool leaves;            // the target window goes after the warm-up
    std::vector<std::string> lines;
    std::vector<std::string> pointer;
  };
  const std::vector<Case> cases = {
      {"no target", "", "", false, {"Card self-test: not_run=all (the target window is not in front)"}, {}},
      {"left after the warm-up", "Card doc", "Chips", true,
       {"Card self-test: waiting up to 20 s for the notes window in front", "Card self-test: target=notes rounds=7",
        "Card self-test: card page ready=false",
        "Card self-test: the target window left the front after the warm-up (front app: other)",
        "Card self-test: the target window left the front; stopping (front app: other)", "Card self-test: "},
       {"move 300 200"}},
      // The chips test instead; with no card to show, every round fails its first step.
      {"chips only", "Card doc", " chips ", false, chips_only_lines(), {"move 300 200"}},
  };
  for (const auto& c : cases) {
    CardPage page;
    setenv("VIRETH_SELFTEST_TARGET", "notes", 1);
    setenv("VIRETH_SELFTEST_TITLE", c.title.c_str(), 1);
    setenv(kCardOnlyEnv, c.only.c_str(), 1);
    setenv(kCardRoundsEnv, "+7", 1);
    CueClock clock(400ms, [&] {
      if (c.leaves)
        page.sim.state().desktop->edit([](platform::SimDesktopState& s) { s.apps = {platform::sim_text_app(30, "other", "Other")}; });
    });
    auto host = page.host();
    host.clock = &clock;
    host.pointer_position = [] { return std::optional<platform::Point>(platform::Point{300, 200}); };
    ::testing::internal::CaptureStdout();
    run_card_selftest(host);
    EXPECT_EQ(lines_of(::testing::internal::GetCapturedStdout()), c.lines) << c.name;
    EXPECT_EQ(page.pointer_log(), c.pointer) << c.name;
  }
  for (const char* name : {"VIRETH_SELFTEST_TARGET", "VIRETH_SELFTEST_TITLE", kCardOnlyEnv, kCardRoundsEnv}) unsetenv(name);
}


// One round against a stand-in card page whose controls do nothing: a step whose page is not ready
// counts failed attempts, the card-state step counts nothing then, and the copy fails although its
// answer was on the clipboard before the round, as the sentinel replaced it.
TEST(CardRun, ARoundCountsWhatTheCardPageLetItDo) {
  const std::string tail = "search_web not_run, translate_online not_run, look_up_online not_run";
  struct Case {
    std::string name;
    std::optional<json> reply;
    std::string summary;
  };
  const json copy_only = {{"dpr", 1}, {"card", true}, {"pill", nullptr}, {"head", {0, 0, 100, 20}},
                          {"btns", {{{"t", "copy"}, {"x", "Copy"}, {"r", {10, 10, 40, 20}}}}}};
  const std::vector<Case> cases = {
      {"never ready", json{{"card", false}, {"btns", json::array()}},
       "copy 0/1, thread_insert 0/1, insert 0/1, option_insert 0/1, key_copy 0/1, key_return 0/1, " + tail},
      {"no answer", std::nullopt, "copy 0/1, thread_insert 0/1, insert 0/1, option_insert 0/1, key_copy 0/1, key_return 0/1, " + tail},
      {"a copy control that does nothing", copy_only,
       "copy 0/1, thread_insert 0/1, insert 0/1, option_insert 0/1, minimise 0/1, pill_back 0/1, discard 0/1, undo 0/1, "
       "listen 0/1, stop not_run, key_copy 0/1, key_return 0/1, " + tail},
  };
  for (const auto& c : cases) {
    CardPage page;
    page.panels.set_window_facts(std::string(kCardWindow), platform::Point{0, 0}, 1.0);
    page.reply = [&] { return c.reply; };
    (void)page.sim.platform().pasteboard().write({platform::PasteboardItem{{{platform::kPlainTextType, card_answer_text("copy", 1)}}}});
    setenv("VIRETH_SELFTEST_TARGET", "notes", 1);
    setenv("VIRETH_SELFTEST_TITLE", "Card doc", 1);
    setenv(kCardRoundsEnv, "1", 1);
    auto host = page.host();
    host.pointer_position = [] { return std::optional<platform::Point>(platform::Point{5, 6}); };
    ::testing::internal::CaptureStdout();
    run_card_selftest(host);
    const auto lines = lines_of(::testing::internal::GetCapturedStdout());
    ASSERT_FALSE(lines.empty()) << c.name;
    EXPECT_EQ(lines.back(), "Card self-test: " + c.summary) << c.name;
    const auto pointer = page.pointer_log();
    ASSERT_FALSE(pointer.empty()) << c.name;
    EXPECT_EQ(pointer.back(), "move 5 6") << c.name;
  }
  for (const char* name : {"VIRETH_SELFTEST_TARGET", "VIRETH_SELFTEST_TITLE", kCardRoundsEnv}) unsetenv(name);
}

}  // namespace
}  // namespace vireth::learn_selftest
