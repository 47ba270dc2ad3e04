// The positioned learn-from-edits test on a simulated document, with a dictation pipeline that
// pastes the transcript override where the caret is and starts the real learn session on it,
// over a real personal dictionary, on the manual clock.
#include "startup/learn_selftest/positioned.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "core/logging/log.h"
#include "core/settings/store.h"
#include "dictation/clipboard/paste_job.h"
#include "learning/dictionary/tests/store_fixture.h"
#include "learning/learn/learn_session.h"
#include "learning/learn/scripted_transcript.h"
#include "platform/sim.h"
#include "startup/learn_selftest/runner.h"
#include "startup/learn_selftest/tests/learner_clock.h"
#include "textops/caret_context.h"

namespace vireth::learn_selftest {
namespace {

using namespace std::chrono_literals;

struct DocEnv {
  std::vector<std::string> names;
  explicit DocEnv(std::vector<std::pair<const char*, const char*>> vars) {
    for (const char* n : {"VIRETH_SELFTEST_TITLE", "VIRETH_SELFTEST_AT", "VIRETH_SELFTEST_ROUNDS"}) ::unsetenv(n);
    for (const auto& [name, value] : vars) {
      names.emplace_back(name);
      ::setenv(name, value, 1);
    }
  }
  ~DocEnv() {
    for (const auto& n : names) ::unsetenv(n.c_str());
  }
};

constexpr std::int32_t kDocPid = 60;

class PositionedDoc : public dictionary::testing::StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    clock.sleep_for(1000s);
    clock.watcher = &watcher;
    sim.state().keys->set_seconds_since_input(0.0);
    store = std::make_unique<learn::FixStore>(*manager, bus, [] { return learn::FixSettings{}; });
    outcomes = std::make_shared<learn::LearnOutcomes>(*store, path(), saves, nullptr, learn::ProofSurface{});
    host.send = [this](std::string_view binding, std::string_view) {
      if (binding != "transcribe") return;
      ++presses;
      if (on_press) on_press(presses);
      if (!recording) {
        recording = true;
        return;
      }
      recording = false;
      dictate();
    };
    host.is_recording = [this] { return recording; };
    host.cancel_current_operation = [this] { recording = false; };
    host.learn_from_edits = [this] { return learning_on; };
    host.application_active = [this](std::chrono::milliseconds) { return std::optional<bool>(own_active); };
  }
  void TearDown() override { std::filesystem::remove_all(settings_dir); }

  // What the pipeline does when a dictation stops: the text, spaced for the caret, pasted; then
  // the learn session of its entry.
  void dictate() {
    const auto text = learn::take_selftest_transcript();
    if (!text) return;
    auto& desktop = sim.platform().desktop();
    textops::CaretChar before = textops::CaretChar::nothing(), before2 = textops::CaretChar::nothing();
    if (const auto caret = textops::read_caret_context(desktop)) std::tie(before, before2) = *caret;
    const auto shaped = clipboard::join_to_caret_context(*text, before, before2, false, true);
    (void)sim.state().desktop->enter_text(shaped);
    const auto entry = next_entry++;
    saves.add_pair(static_cast<std::uint64_t>(entry), entry);
    learn::LearnSessionServices services{desktop, clock, settings, watcher, docs, outcomes};
    learn::start_learn_session(services, learn::LearnSessionRequest{shaped, clock.now(), entry});
  }

  void show_doc(std::string text, bool find_field = false) {
    auto doc = platform::sim_text_app(kDocPid, "sim.docs", "Team Doc - notes", std::move(text));
    doc.window_number = kDocPid;
    if (find_field) {
      platform::SimField find;
      find.role = "AXTextField";
      find.multi_line = false;
      doc.fields.push_back(std::move(find));
      doc.find_field = 1;
    }
    sim.state().desktop->edit([&](platform::SimDesktopState& s) { s.apps.insert(s.apps.begin(), std::move(doc)); });
  }
  std::vector<std::string> run(std::string_view word = "docsreal") {
    ::testing::internal::CaptureStdout();
    run_positioned_learn_test(host, word);
    std::istringstream in(::testing::internal::GetCapturedStdout());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string doc_text() {
    return sim.state().desktop->edit([](platform::SimDesktopState& s) { return s.field_text(kDocPid); });
  }

  platform::SimPlatform sim;
  testing::LearnerClock clock;
  testing::LateMainThread main{clock};
  learn::FieldWatcher watcher{sim.platform().desktop(), sim.platform().key_listener(), clock, false};
  std::filesystem::path settings_dir = std::filesystem::path(::testing::TempDir()) /
                                       ("positioned-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
  settings::SettingsStore settings{settings::StoreContext{settings_dir, {}, 1, nullptr}};
  docs_reader::DocsReader docs{sim.platform().desktop(), sim.platform().key_listener(), clock, settings};
  events::EventBus bus;
  std::unique_ptr<learn::FixStore> store;
  learn::DictationSaves saves;
  std::shared_ptr<learn::LearnOutcomes> outcomes;
  SelftestHost host{.platform = &sim.platform(), .clock = &clock, .main_thread = &main, .key_forms = KeyForms::Simulated,
                    .learn_watcher = &watcher, .fix_store = nullptr};
  bool recording = false, learning_on = true, own_active = false;
  int presses = 0;
  std::function<void(int)> on_press;
  std::int64_t next_entry = 500;

  void use_store() { host.fix_store = store.get(); }
};

const std::string kWaiting = "docsreal: waiting up to 30 s for the Doc in front";

// The word's summary line; `pattern` has "{r}" and "{s}" for right and shown and "{1}" for item
// 1's right mark. Item 1 joins two heard words into one ("Ivo Ren" to "Ivoren"), which the
// learner takes as a small edit and does not learn: its mark and the counts it enters are read
// from the line and must agree with each other; every other figure is exact.
void expect_word_line(const std::string& line, std::string pattern, int others_right) {
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"{r}", "(\\d+)"}, {"{s}", "(\\d+)"}, {"{1}", "([01])"}}) {
    pattern.replace(pattern.find(from), from.size(), to);
  }
  std::smatch m;
  ASSERT_TRUE(std::regex_match(line, m, std::regex(pattern))) << line;
  const int first = std::stoi(m[3]);
  EXPECT_EQ(std::stoi(m[1]), others_right + first) << line;
  EXPECT_EQ(std::stoi(m[2]), others_right + first) << line;
}

// "end" dictates on a new last line, "top" on a new first line above the document's text.
TEST_F(PositionedDoc, EveryItemAtTheDocumentsEndOrTopAndEveryPairTakenBack) {
  use_store();
  struct Case {
    const char* at;
    std::string starts, ends;
  };
  const std::string first = "Please ask Fenwyl and Ivoren to call me.";
  for (const Case& c : {Case{"end", "Notes from Monday.\n" + first, ""}, Case{"top", first, "\nNotes from Monday."}}) {
    DocEnv env({{"VIRETH_SELFTEST_TITLE", "Team Doc"}, {"VIRETH_SELFTEST_AT", c.at}});
    sim.state().desktop->edit([](platform::SimDesktopState& s) { s.apps.clear(); });
    show_doc("Notes from Monday.");
    const auto lines = run();
    ASSERT_EQ(lines.size(), 2U) << c.at;
    EXPECT_EQ(lines[0], kWaiting);
    expect_word_line(lines[1],
                     std::string("docsreal at=") + c.at +
                         " rounds=1 not_run=0 found=10/10 right={r}/10 wrong_learns=0 shown={s}/10 r0_edited=1/1 "
                         "per=1:1{1},2:11,3:11,4:11,5:11,6:11,7:11,8:11,9:11,10:11 docs_support=-->- mismatch=0 no_recording=0",
                     9);
    EXPECT_TRUE(doc_text().starts_with(c.starts)) << c.at << ": " << doc_text();
    EXPECT_TRUE(doc_text().ends_with(c.ends)) << c.at << ": " << doc_text();
    EXPECT_TRUE(entries().empty()) << c.at;  // every learned pair was taken back
    EXPECT_EQ(learn::learn_trace_count(), 0U) << c.at;  // the observation is off again
  }
}

// A pair the dictionary cannot take back (its file cannot be opened at that moment) stays in the
// dictionary, and the warning gives only the length of the error, never the words.
TEST_F(PositionedDoc, APairNotTakenBackIsWarnedAboutByLength) {
  use_store();
  DocEnv env({{"VIRETH_SELFTEST_TITLE", "Team Doc"}, {"VIRETH_SELFTEST_AT", "end"}});
  show_doc("Notes");
  const std::filesystem::path file = path(), aside = path().string() + ".aside";
  bool broken = false, mended = false;
  // Once the first pair is stored the file goes away until the next dictation starts, so its
  // take-back fails.
  clock.after_step = [&] {
    if (broken || entries().empty()) return;
    std::filesystem::rename(file, aside);
    std::filesystem::create_directory(file);
    broken = true;
  };
  on_press = [&](int) {
    if (!broken || mended) return;
    std::filesystem::remove(file);
    std::filesystem::rename(aside, file);
    mended = true;
  };
  log::Capture capture(log::Level::warn);
  const auto lines = run();
  clock.after_step = nullptr;
  ASSERT_TRUE(broken && mended);
  ASSERT_EQ(lines.size(), 2U);
  const auto warnings = capture.records(kLogTarget);
  ASSERT_EQ(warnings.size(), 1U);
  EXPECT_TRUE(std::regex_match(warnings[0].message, std::regex("Learn self-test: a learned pair was not taken back \\([1-9][0-9]* chars\\)")))
      << warnings[0].message;
  const auto kept = entries();
  ASSERT_EQ(kept.size(), 1U);  // only that pair
  EXPECT_EQ(warnings[0].message.find(kept[0].wrong.value_or(kept[0].right)), std::string::npos);
  EXPECT_EQ(warnings[0].message.find(kept[0].right), std::string::npos);
}

// Item 5's keys reach the editor only after each key step stopped waiting for them: every reading
// of the document waits until it shows what the keys sent before it make, so its second
// correction is found where the first one left the caret, and the next dictation goes at the end.
TEST_F(PositionedDoc, KeysTheEditorTakesLateAreWaitedForBeforeTheNextReading) {
  use_store();
  DocEnv env({{"VIRETH_SELFTEST_TITLE", "Team Doc"}, {"VIRETH_SELFTEST_AT", "end"}});
  show_doc("Notes");
  clock.after_step = [this] { main.land(); };
  on_press = [this](int press) {
    if (press == 9) main.late = 5200ms;  // item 5's start: longer than a key step waits
    if (press == 11) main.late = {};
  };
  const auto lines = run();
  clock.after_step = nullptr;
  ASSERT_EQ(lines.size(), 2U);
  expect_word_line(lines[1],
                   "docsreal at=end rounds=1 not_run=0 found=10/10 right={r}/10 wrong_learns=0 shown={s}/10 r0_edited=1/1 "
                   "per=1:1{1},2:11,3:11,4:11,5:11,6:11,7:11,8:11,9:11,10:11 docs_support=-->- mismatch=0 no_recording=0",
                   9);
  EXPECT_NE(doc_text().find("Next line Please send the report to Kelmare, then ask Kelmare to call me tomorrow. Ask the team"),
            std::string::npos)
      << doc_text();
  EXPECT_TRUE(entries().empty());
}

// On a busy machine every recording starts 850 ms after its press, and one stopped within 300 ms
// of its start holds no audio, so nothing is pasted: each dictation still runs long enough.
TEST_F(PositionedDoc, ARecordingThatStartsLateRunsAWhileBeforeItIsStopped) {
  DocEnv env({{"VIRETH_SELFTEST_TITLE", "Team Doc"}, {"VIRETH_SELFTEST_AT", "end"}});
  show_doc("Notes");
  std::optional<runtime::Clock::time_point> starts;
  host.send = [&](std::string_view binding, std::string_view) {
    if (binding != "transcribe") return;
    if (!starts) {
      starts = clock.now() + 850ms;
      return;
    }
    const bool audio = clock.now() >= *starts + 300ms;
    starts.reset();
    if (audio) dictate();
  };
  host.is_recording = [&] { return starts && clock.now() >= *starts; };
  host.cancel_current_operation = [&] { starts.reset(); };
  const auto lines = run();
  ASSERT_EQ(lines.size(), 2U);
  expect_word_line(lines[1],
                   "docsreal at=end rounds=1 not_run=0 found=10/10 right={r}/10 wrong_learns=0 shown={s}/10 r0_edited=1/1 "
                   "per=1:1{1},2:11,3:11,4:11,5:11,6:11,7:11,8:11,9:11,10:11 docs_support=-->- mismatch=0 no_recording=0",
                   9);
}

TEST_F(PositionedDoc, SettingsAndFrontChecksStopBeforeTheFirstDictation) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> env;
    std::string word;
    bool learning = true, own_active = false;
    std::vector<std::string> lines;
    runtime::Clock::duration waited;
  };
  const std::string bad = "VIRETH_SELFTEST_AT must be top, middle, end or here; VIRETH_SELFTEST_ROUNDS 1 or 2";
  const std::vector<Case> cases = {
      {{{"VIRETH_SELFTEST_TITLE", " "}}, "docsreal", true, false, {"docsreal not_run=10 (VIRETH_SELFTEST_TITLE is not set)"}, 0s},
      {{{"VIRETH_SELFTEST_TITLE", "Team Doc"}, {"VIRETH_SELFTEST_ROUNDS", "3"}}, "docsreal", true, false,
       {"docsreal not_run=10 (" + bad + ")"}, 0s},
      {{{"VIRETH_SELFTEST_TITLE", "Team Doc"}, {"VIRETH_SELFTEST_AT", "MIDDLE"}}, "docsreal", true, false,
       {"docsreal not_run=10 (" + bad + ")"}, 0s},
      {{{"VIRETH_SELFTEST_TITLE", "Team Doc"}, {"VIRETH_SELFTEST_AT", "MIDDLE"}, {"VIRETH_SELFTEST_ROUNDS", " 2 "}}, "docsreal",
       true, false, {"docsreal not_run=20 (" + bad + ")"}, 0s},
      {{{"VIRETH_SELFTEST_TITLE", "Team Doc"}}, "docsreal", false, false, {"docsreal not_run=10 (Learn from my edits is off)"}, 0s},
      {{{"VIRETH_SELFTEST_TITLE", "Team Doc"}}, "docsreal", true, true,
       {kWaiting, "docsreal not_run=10 (the Doc was not in front)"}, 30s},
      {{{"VIRETH_SELFTEST_TITLE", "Other Doc"}, {"VIRETH_SELFTEST_ROUNDS", "2"}}, "docsreal", true, false,
       {kWaiting, "docsreal not_run=20 (the Doc was not in front)"}, 30s},
      {{{"VIRETH_SELFTEST_TITLE", "Team Doc"}}, "docsreal@1", true, false, {kWaiting, "docsreal not_run=10 (another app in front)"}, 1s},
  };
  show_doc("Notes");
  for (const auto& c : cases) {
    DocEnv env(c.env);
    learning_on = c.learning;
    own_active = c.own_active;
    const auto start = clock.now();
    EXPECT_EQ(run(c.word), c.lines) << c.lines.back();
    EXPECT_EQ(clock.now() - start, c.waited) << c.lines.back();
    EXPECT_EQ(presses, 0);
    EXPECT_EQ(doc_text(), "Notes");
  }
}

TEST_F(PositionedDoc, AnotherWindowDuringItemFourStopsTheRestOfTheWord) {
  use_store();
  DocEnv env({{"VIRETH_SELFTEST_TITLE", "Team Doc"}, {"VIRETH_SELFTEST_AT", "end"}, {"VIRETH_SELFTEST_ROUNDS", "2"}});
  show_doc("Notes");
  on_press = [this](int press) {
    if (press != 7) return;  // item 4's start
    auto other = platform::sim_text_app(61, "sim.other", "Elsewhere");
    other.window_number = 61;
    sim.state().desktop->edit([&](platform::SimDesktopState& s) { s.apps.insert(s.apps.begin(), std::move(other)); });
  };
  const auto lines = run();
  ASSERT_EQ(lines.size(), 2U);
  expect_word_line(lines[1],
                   "docsreal at=end rounds=2 not_run=17 found=3/3 right={r}/3 wrong_learns=0 shown={s}/3 r0_edited=0/0 "
                   "per=1:1{1},2:11,3:11,4:-,5:-,6:-,7:-,8:-,9:-,10:-,1:-,2:-,3:-,4:-,5:-,6:-,7:-,8:-,9:-,10:- "
                   "docs_support=-->- mismatch=0 no_recording=0",
                   2);
  EXPECT_FALSE(recording);  // item 4's recording was cancelled
  EXPECT_TRUE(entries().empty());
}

TEST_F(PositionedDoc, MiddleFindsTheMarkerLineAndHereDictatesInsideAWord) {
  use_store();
  {
    DocEnv env({{"VIRETH_SELFTEST_TITLE", "Team Doc"}, {"VIRETH_SELFTEST_AT", "middle"}});
    show_doc("Top line\nMIDMARK\nBottom line", true);
    const auto lines = run();
    ASSERT_EQ(lines.size(), 2U);
    expect_word_line(lines[1],
                     "docsreal at=middle rounds=1 not_run=0 found=10/10 right={r}/10 wrong_learns=0 shown={s}/10 r0_edited=1/1 "
                     "per=1:1{1},2:11,3:11,4:11,5:11,6:11,7:11,8:11,9:11,10:11 docs_support=-->- mismatch=0 no_recording=0",
                     9);
    EXPECT_TRUE(doc_text().starts_with("Top line\nMIDMARK\nPlease ask Fenwyl and Ivoren to call me.")) << doc_text();
    EXPECT_TRUE(doc_text().ends_with("\nBottom line")) << doc_text();
  }
  {
    // "here": the caret inside a word; the dictation goes in there.
    sim.state().desktop->edit([](platform::SimDesktopState& s) {
      auto& f = s.app(kDocPid)->fields[0];
      f.value = u"Alpha Bravo";
      f.styles.assign(f.value.size(), f.typing_style);
      f.anchor = f.focus = 2;
    });
    DocEnv env(std::vector<std::pair<const char*, const char*>>{{"VIRETH_SELFTEST_TITLE", "Team Doc"}});
    const auto lines = run();
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_TRUE(lines[1].starts_with("docsreal at=here rounds=1 not_run=0 found=10/10 ")) << lines[1];
    EXPECT_NE(lines[1].find(" mismatch=0 "), std::string::npos) << lines[1];
    EXPECT_TRUE(doc_text().starts_with("Al Please ask Fenwyl and Ivoren to call me.")) << doc_text();
    EXPECT_TRUE(doc_text().ends_with("pha Bravo")) << doc_text();
  }
  {
    DocEnv env({{"VIRETH_SELFTEST_TITLE", "Team Doc"}, {"VIRETH_SELFTEST_AT", "MIDDLE "}});
    EXPECT_EQ(run().back(), "docsreal not_run=10 (VIRETH_SELFTEST_AT must be top, middle, end or here; VIRETH_SELFTEST_ROUNDS 1 or 2)");
  }
}

TEST_F(PositionedDoc, MiddleWithoutTheMarkerReachesNoPlace) {
  DocEnv env({{"VIRETH_SELFTEST_TITLE", "Team Doc"}, {"VIRETH_SELFTEST_AT", "middle"}});
  show_doc("Top line\nBottom line", true);
  EXPECT_EQ(run().back(), "docsreal not_run=10 (the first dictation's place was not reached)");
  EXPECT_EQ(presses, 0);
}

}  // namespace
}  // namespace vireth::learn_selftest
