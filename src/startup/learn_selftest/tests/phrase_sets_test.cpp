// The phrase sets on the simulated desktop: pasted into the editor the runner opens, followed by the
// learner's field watcher and corrected with the simulated editor's keys, on the manual clock.
#include "startup/learn_selftest/phrase_sets.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <sstream>

#include "learning/learn/field_watch.h"
#include "platform/sim.h"
#include "startup/learn_selftest/tests/learner_clock.h"
#include "startup/learn_selftest/runner.h"
#include "textops/hands_off.h"

namespace vireth::learn_selftest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct PhraseEnv {
  const char* name;
  PhraseEnv(const char* n, bool set) : name(n) {
    if (set) ::setenv(name, "", 1);
    else ::unsetenv(name);
  }
  ~PhraseEnv() { ::unsetenv(name); }
};


class PhraseSets : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(temp);
    ::setenv("TMPDIR", temp.c_str(), 1);
    clock.sleep_for(1000s);
    clock.watcher = &watcher;
    // The test's keys stand for the user's own.
    sim.state().keys->set_seconds_since_input(0.0);
    textops::HANDS_OFF = false;
  }
  void TearDown() override {
    ::unsetenv("TMPDIR");
    fs::remove_all(temp);
  }

  // The runner's summary line for `word`.
  std::string run(std::string_view word) {
    ::testing::internal::CaptureStdout();
    run_learn_selftest(host, word);
    std::istringstream in(::testing::internal::GetCapturedStdout());
    std::string summary;
    for (std::string line; std::getline(in, line);)
      if (line.find(" not_run=") != std::string::npos) summary = line;
    return summary;
  }
  std::string text(int index = 0) {
    return sim.state().desktop->edit([&](platform::SimDesktopState& s) {
      auto* app = s.front();
      return app ? s.field_text(app->pid, index) : std::string();
    });
  }
  void show(platform::SimApp app) {
    sim.state().desktop->edit([&](platform::SimDesktopState& s) { s.apps.insert(s.apps.begin(), std::move(app)); });
  }

  fs::path temp = fs::path(::testing::TempDir()) / ("phrase-sets-" + std::to_string(::getpid()));
  platform::SimPlatform sim{platform::sim_state_in(temp / "sim")};
  testing::LearnerClock clock;
  testing::LateMainThread main{clock};
  learn::FieldWatcher watcher{sim.platform().desktop(), sim.platform().key_listener(), clock, false};
  SelftestHost host{.platform = &sim.platform(), .clock = &clock, .main_thread = &main, .key_forms = KeyForms::Simulated,
                    .learn_watcher = &watcher};
};

// The summary line's figures.
struct Summary {
  std::string name, cases, spacing;
  int total = 0;
};

// Every case passes, set r included (the same sentence pasted three times in a row, then a
// fourth copy corrected as set s): no copy is followed onto its corrected twin, so nothing
// wrong is learned or announced.
void expect_summary(const std::string& line, const Summary& want) {
  const std::regex pattern(want.name + " not_run=0 found=(\\d+)/(\\d+) right=(\\d+)/(\\d+) wrong_learns=0 spaced=" +
                           want.spacing + " cases=d1,r1,s1," + want.cases +
                           " events=(\\d+) docs_support=-->- got_it_without_edit=0");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(line, m, pattern)) << line;
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(std::stoi(m[i]), want.total) << line;
  EXPECT_GT(std::stoi(m[5]), 0) << line;  // the field's change notifications reached the watcher
}

TEST_F(PhraseSets, EveryCaseTeachesWhatItShouldInThePlainEditor) {
  struct Case {
    bool quick, no_enter, paragraphs;
    int total;
    std::string cases;
  };
  const std::vector<Case> cases = {
      {true, false, false, 12, "o1,a1,b1,c1,e1,f1,n1,m1,g1"},
      {false, false, false, 13, "o1,a1,b1,c1,e1,f1,n1,m1,w1,g1"},
      {true, true, false, 11, "o1,a1,b1,e1,f1,n1,m1,g1"},
      {true, false, true, 12, "o1,a1,b1,c1,e1,f1,n1,m1,g1"},
  };
  for (const auto& c : cases) {
    PhraseEnv quick("VIRETH_LEARN_SELFTEST_QUICK", c.quick), no_enter(kNoEnterEnv, c.no_enter),
        paragraphs(kParagraphsEnv, c.paragraphs);
    sim.state().desktop->edit([](platform::SimDesktopState& s) { s.key_log.clear(); });
    // Every phrase after a sentence end is spaced: 15 of 15 sentence ends in mid-line when case
    // g counts them (16 with case w's phrase); in paragraphs mode every sentence ends a line, and none is counted.
    const std::string spacing = c.paragraphs ? "0/0" : c.quick ? "15/15" : "16/16";
    expect_summary(run("textedit"), {"textedit", c.cases, spacing, c.total});
    EXPECT_EQ(text(), "");  // case g emptied the field
    const auto returns = sim.state().desktop->edit([](platform::SimDesktopState& s) {
      return std::count(s.key_log.begin(), s.key_log.end(), std::string("click Return"));
    });
    // Case c's Shift+Return, and in paragraphs mode one Return before each phrase but the first
    // (nine phrases of the fixed sets, one of each table case).
    EXPECT_EQ(returns, (c.no_enter ? 0 : 1) + (c.paragraphs ? 9 + c.total - 4 - 1 : 0));
  }
}

TEST_F(PhraseSets, ChatInputSendsInsteadOfClearingAndCountsNoSpacing) {
  PhraseEnv quick("VIRETH_LEARN_SELFTEST_QUICK", true), paragraphs(kParagraphsEnv, true);
  auto chat = platform::sim_text_app(40, "sim.chat", "Team chat");
  chat.window_number = 40;
  chat.fields[0].sends_on_return = true;
  show(std::move(chat));
  expect_summary(run("front-chat"), {"front", "o1,a1,b1,c1,e1,f1,n1,m1,g1", "0/0", 12});
  const auto sent = sim.state().desktop->edit([](platform::SimDesktopState& s) {
    const auto& log = s.key_log;
    return std::pair{s.app(40)->fields[0].submits, std::count(log.begin(), log.end(), std::string("click Backspace"))};
  });
  EXPECT_EQ(sent.first, 1);   // case g sent its message with Return, no paragraph breaks in between
  EXPECT_EQ(sent.second, 0);  // and nothing was cleared with Backspace
  EXPECT_EQ(text(), "");      // the sent message left the input
}

// Case m's corrections teach nothing; when the user then writes a sound-alike of the name as well,
// the pair the learner keeps is a wrong learn and the case fails, while every other case passes.
TEST_F(PhraseSets, APairLearnedInTheCaseThatMustTeachNothingIsAWrongLearn) {
  PhraseEnv quick("VIRETH_LEARN_SELFTEST_QUICK", true);
  const std::u16string corrected = u"Lunch is on Saturday with John.", rewritten = u"Lunch is on Friday with Marie.";
  bool rewrote = false;
  clock.after_step = [&] {
    if (rewrote) return;
    sim.state().desktop->edit([&](platform::SimDesktopState& s) {
      auto* app = s.front();
      if (!app || app->fields.empty() || !app->fields[0].value.ends_with(corrected)) return;
      auto& f = app->fields[0];
      f.value.replace(f.value.size() - corrected.size(), corrected.size(), rewritten);
      f.styles.assign(f.value.size(), f.typing_style);
      f.anchor = f.focus = static_cast<std::int64_t>(f.value.size());
      rewrote = true;
    });
  };
  const auto line = run("textedit");
  clock.after_step = nullptr;
  ASSERT_TRUE(rewrote);
  EXPECT_TRUE(std::regex_match(line, std::regex("textedit not_run=0 found=12/12 right=11/12 wrong_learns=1 spaced=\\d+/\\d+ "
                                                "cases=d1,r1,s1,o1,a1,b1,c1,e1,f1,n1,m0,g1 events=\\d+ .*")))
      << line;
}

// The editor takes the keys of the case with two corrections of one name only after each key step
// stopped waiting for them: the second correction is looked for once the first one's keys have
// reached the field, so it replaces the name and not the sentence's last word.
TEST_F(PhraseSets, ASecondCorrectionWaitsForTheFirstOnesKeysToReachTheField) {
  PhraseEnv quick("VIRETH_LEARN_SELFTEST_QUICK", true);
  bool late = false, corrected = false;
  clock.after_step = [&] {
    main.land();
    const std::string now = text();
    if (!late && !corrected && now.ends_with("then ask Kelmari to call me tomorrow.")) {
      main.late = 5800ms;  // longer than a key step waits and the pause after a correction
      late = true;
    }
    if (late && now.find("Kelmare, then ask Kelmare to call me tomorrow.") != std::string::npos) {
      main.late = {};
      late = false;
      corrected = true;
    }
  };
  const auto line = run("textedit");
  main.late = {};
  clock.after_step = nullptr;
  EXPECT_TRUE(corrected) << "the two corrections never showed together";
  expect_summary(line, {"textedit", "o1,a1,b1,c1,e1,f1,n1,m1,g1", "15/15", 12});
}

TEST_F(PhraseSets, LostFieldReportsEveryItemNotRun) {
  PhraseEnv quick("VIRETH_LEARN_SELFTEST_QUICK", true);
  auto editor = platform::sim_text_app(40, "sim.editor", "notes.txt");
  editor.window_number = 40;
  show(editor);
  auto snapshot = capture_focus_snapshot(sim.platform().desktop());
  ASSERT_TRUE(snapshot);
  auto other = platform::sim_text_app(41, "sim.other", "Other");
  other.window_number = 41;
  show(other);
  const auto o = run_learn_phrase_sets(host, *snapshot, false, true);
  EXPECT_EQ(o.cases, "d-,r-,s-,o-,a-,b-,c-,e-,f-,n-,m-,g-");
  EXPECT_EQ(o.not_run, 9U);  // set d and the eight table cases left in quick mode
  EXPECT_EQ(o.found, 0U);
  EXPECT_EQ(text(), "");     // nothing reached either field
}

TEST_F(PhraseSets, WebTextFieldGetsItsLeadingSpaceAsAKey) {
  auto page = platform::sim_text_app(40, "sim.browser", "Form", "Hello");
  page.window_number = 40;
  auto& field = page.fields[0];
  field.role = "AXTextField";
  field.multi_line = false;
  field.ancestor_roles = {"AXGroup", "AXWebArea"};
  field.drops_pasted_leading_space = true;
  show(std::move(page));
  sim.state().desktop->edit([](platform::SimDesktopState& s) { s.key_log.clear(); });
  auto sink = std::make_shared<PhraseSetSink>();
  bool tried = false;
  const auto [ok, number] = insert_phrase_and_watch(host, "Send it now.", sink, 7, tried);
  EXPECT_TRUE(ok);
  EXPECT_EQ(number, 7U);
  EXPECT_EQ(text(), "Hello Send it now.");
  const auto log = sim.state().desktop->edit([](platform::SimDesktopState& s) { return s.key_log; });
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "click Space");
  EXPECT_FALSE(tried);
}

TEST_F(PhraseSets, FindsOccurrencesBeforeTheCaretInUtf16) {
  auto editor = platform::sim_text_app(40, "sim.editor", "notes.txt", "\xF0\x9F\x98\x80 ab ab ab cd");
  editor.fields[0].anchor = editor.fields[0].focus = 11;  // after the third "ab"
  show(std::move(editor));
  auto& desktop = sim.platform().desktop();
  using Found = std::optional<std::pair<std::uint64_t, std::uint64_t>>;
  EXPECT_EQ(find_word_before_caret(desktop, "ab", 0), (Found{{11, 11}}));
  EXPECT_EQ(find_word_before_caret(desktop, "ab", 2), (Found{{5, 11}}));
  EXPECT_EQ(find_word_before_caret(desktop, "ab", 3), Found{});
  EXPECT_EQ(find_word_before_caret(desktop, "cd", 0), Found{});  // after the caret
}

TEST_F(PhraseSets, SinkTakesBackTheFirstPairWithTheWrittenText) {
  PhraseSetSink sink;
  const auto a = sink.store_checked_fix("Kelmari", "Kelmare", false, "");
  const auto b = sink.store_checked_fix("Kelmory", "Kelmare", false, "");
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->dictionary_id, b->dictionary_id);
  sink.take_back_fix(*b);
  EXPECT_EQ(sink.learned(), (std::vector<LearnedPair>{{"Kelmory", "Kelmare"}}));
  sink.show_proof_line({});
  EXPECT_EQ(sink.proof_lines(), 1U);
}

}  // namespace
}  // namespace vireth::learn_selftest
