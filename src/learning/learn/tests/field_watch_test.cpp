// A dictation pasted into a simulated field, followed from the learn session's start through the
// watcher's notifications and timer passes to the decision, over a real history database.
#include "learning/learn/learn_session.h"

#include <thread>

#include <gtest/gtest.h>

#include "learning/dictionary/tests/store_fixture.h"
#include "learning/learn/learning.h"
#include "learning/user_input/user_input.h"
#include "core/logging/log.h"
#include "platform/sim.h"
#include "core/runtime/runtime.h"
#include "textops/sent_input.h"

namespace vireth::learn {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kDictated = "I met zorblad today and zorblad smiled";
constexpr std::string_view kCorrected = "I met Zorblat today and Zorblat smiled";
constexpr std::int64_t kEntry = 5;

std::u16string watch_test_units(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

class FieldWatchTest : public dictionary::testing::StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    clock.advance(1000s);
    textops::clear_last_sent_input();
    sim.state().keys->set_seconds_since_input(std::nullopt);
    sim.state().desktop->edit([](platform::SimDesktopState& s) {
      s.apps.push_back(platform::sim_text_app(30, "org.example.Notes", "Notes", "Notes: " + std::string(kDictated)));
    });
    store = std::make_unique<FixStore>(*manager, bus, [] { return FixSettings{}; });
    host = std::make_shared<LearnOutcomes>(*store, path(), saves, nullptr, ProofSurface{});
    for (std::int64_t id : {kEntry, std::int64_t{6}}) {
      exec(fmt::format("INSERT INTO dictation_stats_log (history_entry_id, timestamp, word_count) VALUES ({}, 1, 7)", id));
      saves.add_pair(static_cast<std::uint64_t>(id), id);
    }
  }
  void TearDown() override { std::filesystem::remove_all(settings_dir); }

  void start_session(std::int64_t entry = kEntry, std::string_view typed = kDictated) {
    LearnSessionServices services{desktop(), clock, settings, watcher, docs, host};
    start_learn_session(services, LearnSessionRequest{std::string(typed), clock.now(), entry});
  }
  // The user's own edit: a key press now, then the field's new text.
  void user_types(std::string_view text, bool with_key = true) {
    sim.state().keys->set_seconds_since_input(with_key ? std::optional<double>(0.0) : std::optional<double>(500.0));
    sim.state().desktop->edit([&](platform::SimDesktopState& s) {
      auto& f = s.apps.front().fields.front();
      f.value = u"Notes: " + watch_test_units(text);
      f.styles.assign(f.value.size(), f.typing_style);
      f.anchor = f.focus = static_cast<std::int64_t>(f.value.size());
    });
  }
  // The same, the field's change notification not delivered yet (a busy desktop hands it over late).
  void user_types_unnoticed(std::string_view text) {
    sim.state().keys->set_seconds_since_input(0.0);
    auto& desktop = *sim.state().desktop;
    std::lock_guard lock(desktop.mutex());
    auto& f = desktop.state_locked().apps.front().fields.front();
    f.value = u"Notes: " + watch_test_units(text);
    f.styles.assign(f.value.size(), f.typing_style);
    f.anchor = f.focus = static_cast<std::int64_t>(f.value.size());
  }
  std::int64_t marks(std::int64_t entry = kEntry) {
    return scalar(fmt::format("SELECT checked * 10 + output_edited FROM dictation_stats_log WHERE history_entry_id = {}", entry));
  }
  std::vector<std::string> learn_lines() {
    std::vector<std::string> out;
    for (const auto& r : capture.records(kLearnTarget)) out.push_back(r.message);
    return out;
  }
  bool logged(std::string_view line) {
    const auto lines = learn_lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  platform::Desktop& desktop() { return sim.platform().desktop(); }

  platform::SimPlatform sim;
  runtime::ManualClock clock;
  FieldWatcher watcher{desktop(), sim.platform().key_listener(), clock, false};
  std::filesystem::path settings_dir = std::filesystem::path(::testing::TempDir()) /
                                       ("field-watch-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
  settings::SettingsStore settings{settings::StoreContext{settings_dir, {}, 1, nullptr}};
  docs_reader::DocsReader docs{desktop(), sim.platform().key_listener(), clock, settings};
  events::EventBus bus;
  std::unique_ptr<FixStore> store;
  DictationSaves saves;
  std::shared_ptr<LearnOutcomes> host;
  log::Capture capture{log::Level::info};
};

TEST_F(FieldWatchTest, UsersEditAfterThePasteIsLearned) {
  start_session();
  ASSERT_EQ(watcher.sessions(), 1u) << ::testing::PrintToString(learn_lines());
  ASSERT_FALSE(learn_lines().empty());
  EXPECT_TRUE(learn_lines().front().starts_with("Learn from my edits: found (reads ")) << learn_lines().front();

  user_types(kCorrected);  // the field's notification asks for a read 60 ms later
  clock.advance(30ms);
  watcher.run_timer_pass();
  EXPECT_TRUE(entries().empty());  // not due yet
  clock.advance(30ms);
  watcher.run_timer_pass();
  EXPECT_TRUE(entries().empty());  // read; handed on 1.5 s after the user's last change
  clock.advance(1499ms);
  watcher.run_timer_pass();
  EXPECT_TRUE(entries().empty());
  clock.advance(1ms);
  watcher.run_timer_pass();
  ASSERT_EQ(entries().size(), 1u);
  EXPECT_EQ(entries()[0].wrong, "zorblad");
  EXPECT_EQ(entries()[0].right, "Zorblat");
  EXPECT_EQ(marks(), 11);  // checked and output edited
  EXPECT_EQ(watcher.sessions(), 1u);  // still followed until the session ends

  watcher.run_learn_pass(static_cast<std::uint64_t>(kEntry));  // the final read keeps the fix
  EXPECT_EQ(watcher.sessions(), 0u);
  EXPECT_EQ(watcher.watched_fields(), 0u);
  EXPECT_EQ(entries().size(), 1u);
}

TEST_F(FieldWatchTest, ALineStillChangingWhenItsEditIsDueIsNotDecided) {
  start_session();
  user_types("I met Zorblat today and zorblad smiled");  // the first of the user's two fixes
  clock.advance(60ms);
  watcher.run_timer_pass();  // read: due 1.5 s later
  user_types_unnoticed(kCorrected);
  clock.advance(1500ms);
  watcher.run_timer_pass();
  EXPECT_TRUE(entries().empty()) << "decided on the half-edited line: " << ::testing::PrintToString(learn_lines());
  clock.advance(1500ms);
  watcher.run_timer_pass();
  ASSERT_EQ(entries().size(), 1u);
  EXPECT_EQ(entries()[0].right, "Zorblat");
  const auto lines = learn_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().starts_with("Learn from my edits: edited; 1 learned (2 swapped: 2 learnable,")) << lines.back();
}

TEST_F(FieldWatchTest, SameChangeWithoutInputIsTheAppsOwn) {
  start_session();
  ASSERT_EQ(watcher.sessions(), 1u);
  user_types(kCorrected, false);
  clock.advance(60ms);
  watcher.run_timer_pass();
  EXPECT_TRUE(logged("Learn from my edits: changed with no key press or click; taken as the app's own (nothing learned)"));
  watcher.run_learn_pass(static_cast<std::uint64_t>(kEntry));
  EXPECT_TRUE(entries().empty());
  EXPECT_EQ(marks(), 0);  // the final text is the application's own: nothing new was decided
}

TEST_F(FieldWatchTest, DictationOnAnEarlierOnesTextIsRefused) {
  start_session();
  ASSERT_EQ(watcher.sessions(), 1u);
  // The read-back of the next dictation finds the first one's text again.
  auto again = text_range::read_back_typed_text(desktop(), clock, watch_test_units(kDictated));
  ASSERT_TRUE(std::holds_alternative<text_range::TypedTextRange>(again));
  const auto refused = watcher.watch_field(std::move(std::get<text_range::TypedTextRange>(again)), std::string(kDictated),
                                           LearnContext{6, host, clock.now()});
  EXPECT_EQ(refused, "earlier_dictation");
  EXPECT_TRUE(logged("Learn from my edits: found, but not followed (earlier_dictation)"));
  EXPECT_EQ(watcher.sessions(), 1u);  // the earlier one keeps its check
  EXPECT_EQ(watcher.watched_fields(), 1u);
}

// Learning switched off, a scratched dictation and a closed field end their sessions.
TEST_F(FieldWatchTest, SessionsEndWithoutADecision) {
  start_session();
  ASSERT_EQ(watcher.sessions(), 1u);
  user_types(kCorrected);
  watcher.learning_switched_off();
  clock.advance(2s);
  watcher.run_timer_pass();
  EXPECT_EQ(watcher.sessions(), 0u);
  EXPECT_EQ(watcher.watched_fields(), 0u);
  watcher.run_learn_pass(static_cast<std::uint64_t>(kEntry));
  EXPECT_TRUE(entries().empty());
  EXPECT_EQ(marks(), 0);

  user_types(kDictated, false);
  start_session();
  ASSERT_EQ(watcher.sessions(), 1u);
  user_types(kCorrected);
  watcher.mark_dictation_scratched(static_cast<std::uint64_t>(kEntry));
  watcher.run_learn_pass(static_cast<std::uint64_t>(kEntry));
  clock.advance(2s);
  watcher.run_timer_pass();
  EXPECT_EQ(watcher.sessions(), 0u);
  EXPECT_TRUE(entries().empty());
  EXPECT_EQ(marks(), 0);
}

TEST_F(FieldWatchTest, ClosedFieldFinishesTheSession) {
  start_session(6);
  ASSERT_EQ(watcher.sessions(), 1u);
  user_types(kCorrected);
  sim.state().desktop->edit([](platform::SimDesktopState& s) { s.apps.front().fields.clear(); });
  watcher.run_timer_pass();  // destroyed: read at once, the read fails, the final decision has the last text
  EXPECT_EQ(watcher.sessions(), 0u);
  EXPECT_TRUE(entries().empty());
  EXPECT_TRUE(learn_lines().back().starts_with("Learn from my edits: final read, no change; 0 learned; "))
      << learn_lines().back();
}

TEST_F(FieldWatchTest, StartOfADictationHandsTheEditOnAtOnce) {
  start_session();
  user_types(kCorrected);
  clock.advance(60ms);
  watcher.run_timer_pass();
  clock.advance(500ms);
  watcher.run_timer_pass();
  EXPECT_TRUE(entries().empty());  // 1 s before the edit is due
  watcher.dictation_started();
  watcher.run_timer_pass();
  EXPECT_EQ(entries().size(), 1u);
}

TEST_F(FieldWatchTest, SixthSessionMakesTheOldestDecideAtOnce) {
  start_session();
  user_types(kCorrected);
  clock.advance(60ms);
  watcher.run_timer_pass();  // read: the edit waits for its 1.5 s
  EXPECT_TRUE(entries().empty());
  for (int i = 0; i < 5; ++i) {
    const std::string typed = "this is the note number " + std::string(1, static_cast<char>('a' + i)) + " for today";
    sim.state().desktop->edit([&](platform::SimDesktopState& s) {
      s.apps.insert(s.apps.begin(), platform::sim_text_app(40 + i, "org.example.Other", "Other", typed));
    });
    start_session(100 + i, typed);
  }
  EXPECT_EQ(watcher.sessions(), 5u);
  ASSERT_EQ(entries().size(), 1u);  // decided at once, final, with the text last read
  EXPECT_EQ(entries()[0].right, "Zorblat");
}

TEST_F(FieldWatchTest, LearningOffDropsTheRangeWithoutWatching) {
  auto s = *settings.get_settings();
  s.learn_from_edits = false;
  ASSERT_TRUE(settings.write_settings(s).has_value());
  start_session();
  EXPECT_EQ(watcher.sessions(), 0u);
  EXPECT_EQ(watcher.watched_fields(), 0u);
}

}  // namespace
}  // namespace vireth::learn

namespace vireth::learn {
namespace {

// Moves on each sleep; after the given sleep the test's change happens.
class LateTextClock final : public runtime::Clock {
 public:
  LateTextClock(int at, std::function<void()> change) : at_(at), change_(std::move(change)) {}
  time_point now() const override { return now_; }
  void sleep_for(duration d) override {
    now_ += d;
    if (++sleeps == at_) change_();
  }
  void wait_for(std::unique_lock<std::mutex>&, std::condition_variable&, duration d) override { sleep_for(d); }
  int sleeps = 0;

 private:
  time_point now_ = time_point{} + std::chrono::seconds(1000);
  int at_;
  std::function<void()> change_;
};

TEST_F(FieldWatchTest, WaitForLateText) {
  const auto set_text = [this](const std::string& text) {
    sim.state().desktop->edit([&](platform::SimDesktopState& s) {
      auto& f = s.apps.back().fields.front();
      f.value = watch_test_units(text);
      f.styles.assign(f.value.size(), f.typing_style);
      f.anchor = f.focus = static_cast<std::int64_t>(f.value.size());
    });
  };
  const struct {
    const char* what;
    std::function<void()> change;
    bool found;
    int sleeps;
  } cases[] = {
      {"the text shows in the third poll", [&] { set_text("Notes: " + std::string(kDictated)); }, true, 3},
      {"another application comes to the front",
       [&] {
         sim.state().desktop->edit([](platform::SimDesktopState& s) {
           s.apps.insert(s.apps.begin(), platform::sim_text_app(41, "org.example.Other", "Other", "other"));
         });
         set_text("Notes: " + std::string(kDictated));
       },
       false, 1},
      {"learning switched off",
       [&] {
         auto s = *settings.get_settings();
         s.learn_from_edits = false;
         (void)settings.write_settings(s);
         set_text("Notes: " + std::string(kDictated));
       },
       false, 1},
      {"the text never shows", [] {}, false, 45},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim.state().desktop->edit([](platform::SimDesktopState& s) { s.apps.erase(s.apps.begin(), s.apps.end() - 1); });
    set_text("Notes: ");
    auto s = *settings.get_settings();
    s.learn_from_edits = true;
    ASSERT_TRUE(settings.write_settings(s).has_value());
    capture.clear();
    LateTextClock late(c.found ? 3 : 1, c.change);
    FieldWatcher local(desktop(), sim.platform().key_listener(), late, false);
    LearnSessionServices services{desktop(), late, settings, local, docs, host};
    EXPECT_EQ(wait_for_late_text(services, std::string(kDictated), LearnContext{kEntry, host, late.now()}, std::nullopt),
              c.found);
    EXPECT_EQ(late.sleeps, c.sleeps);
    EXPECT_EQ(local.sessions(), c.found ? 1u : 0u);
    if (c.found) {
      ASSERT_FALSE(learn_lines().empty());
      EXPECT_TRUE(learn_lines().back().starts_with(
          "Learn from my edits: typed text found 3350 ms after the paste (Docs' text came late); reads "))
          << learn_lines().back();
    }
  }
}

}  // namespace
}  // namespace vireth::learn

namespace vireth::learn {
namespace {

// The learning self-test's records of what each session did.
class ProofRecordTest : public FieldWatchTest {
 protected:
  void SetUp() override {
    FieldWatchTest::SetUp();
    stop_learn_trace();
    start_learn_trace();
  }
  void TearDown() override {
    stop_learn_trace();
    FieldWatchTest::TearDown();
  }
  std::optional<LearnTrace> proof_of(std::int64_t entry) { return find_learn_trace(static_cast<std::uint64_t>(entry)); }
  // The user's edit read 60 ms after its notification and handed on 1.5 s later.
  void edit_and_decide(std::string_view text) {
    user_types(text);
    clock.advance(60ms);
    watcher.run_timer_pass();
    clock.advance(1500ms);
    watcher.run_timer_pass();
  }
};

TEST_F(ProofRecordTest, FollowsTheSessionThroughItsDecisions) {
  start_session();
  auto proof = proof_of(kEntry);
  ASSERT_TRUE(proof);
  EXPECT_EQ(proof->watch, 1);
  EXPECT_EQ(proof->edit, 2);
  EXPECT_EQ(proof->proof_lines, 0u);
  EXPECT_EQ(latest_insertion_id(), (std::pair<bool, std::uint64_t>{true, static_cast<std::uint64_t>(kEntry)}));

  edit_and_decide(kCorrected);
  proof = proof_of(kEntry);
  ASSERT_TRUE(proof);
  EXPECT_EQ(proof->edit, 1);
  EXPECT_EQ(proof->proof_lines, 1u);
  ASSERT_EQ(proof->decisions.size(), 1u);
  EXPECT_EQ(proof->decisions[0].heard, "zorblad");
  EXPECT_EQ(proof->decisions[0].written, "Zorblat");
  EXPECT_EQ(proof->dictation, static_cast<std::uint64_t>(kEntry));

  edit_and_decide(kDictated);  // the user puts the words back: the fix is taken back
  proof = proof_of(kEntry);
  ASSERT_TRUE(proof);
  EXPECT_TRUE(proof->decisions.empty());
  EXPECT_EQ(proof->proof_lines, 1u);
  EXPECT_EQ(proof->edit, 1);  // once edited, never reported unedited
  EXPECT_EQ(learn_trace_count(), 1u);
}

TEST_F(ProofRecordTest, SessionsThatGiveUpAreNotWatched) {
  const auto latest = latest_insertion_id();
  start_session(7, "words that were never pasted anywhere");
  EXPECT_EQ(proof_of(7).value_or(LearnTrace{}).watch, 0);
  EXPECT_EQ(latest_insertion_id(), latest) << "a session that found no insertion leaves the latest as it was";

  auto s = *settings.get_settings();
  s.learn_from_edits = false;
  ASSERT_TRUE(settings.write_settings(s).has_value());
  start_session(8);
  EXPECT_EQ(proof_of(8).value_or(LearnTrace{}).watch, 0);
  EXPECT_EQ(watcher.sessions(), 0u);

  EXPECT_EQ(learn_trace_count(), 2u);
  stop_learn_trace();  // outside the observation nothing is kept
  start_session(9, "words that were never pasted anywhere");
  EXPECT_FALSE(proof_of(9));
  EXPECT_FALSE(proof_of(7));
  EXPECT_EQ(learn_trace_count(), 0u);
}

TEST_F(ProofRecordTest, KeepsTheNewestRecords) {
  for (std::uint64_t id = 0; id < kLearnTraceLimit + 2; ++id) update_learn_trace(id, [](LearnTrace& r) { r.watch = 1; });
  update_learn_trace(kLearnTraceLimit + 1, [](LearnTrace& r) { ++r.proof_lines; });
  EXPECT_EQ(learn_trace_count(), kLearnTraceLimit);
  EXPECT_FALSE(proof_of(1));
  ASSERT_TRUE(proof_of(2));
  const auto newest = proof_of(kLearnTraceLimit + 1);
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->watch, 1);
  EXPECT_EQ(newest->proof_lines, 1u);
}

TEST_F(FieldWatchTest, WindowTitleContains) {
  const struct {
    std::optional<std::string> title;
    std::string_view expected;
    bool contains;
  } cases[] = {
      {"Notes — s26-test.txt (edited)", "s26-test", true},
      {"Notes — s26-test.txt (edited)", "Notes — s26-test.txt (edited)", true},
      {"Notes — s26-test.txt (edited)", "S26-TEST", false},
      {"s26", "s26-test", false},
      {"Notes", "", false},
      {std::nullopt, "Notes", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    sim.state().desktop->edit([&](platform::SimDesktopState& s) { s.apps.front().window_title = c.title; });
    EXPECT_EQ(window_title_contains(desktop(), c.expected), c.contains);
  }
  // This application's own window in front: no other application's title is read.
  sim.state().desktop->edit([](platform::SimDesktopState& s) {
    s.apps.front().window_title = "Notes";
    s.apps.insert(s.apps.begin(), platform::sim_text_app(s.own_pid, "org.vireth.app", "Notes", ""));
  });
  EXPECT_FALSE(window_title_contains(desktop(), "Notes"));
}

TEST_F(FieldWatchTest, EditorSwitchPressesGoThroughTheAppsKeyboardOnTheMainThread) {
  Learning learning(LearningSetup{sim.platform(), settings, *manager, bus, path(), ProofSurface{}});
  textops::KeySimulatorSlot keys;
  runtime::LoopMainThread main;
  learning.connect_keys(keys, main);
  const auto key_log = [this] { return sim.state().desktop->edit([](platform::SimDesktopState& s) { return s.key_log; }); };
  const auto press = [&] {
    std::atomic<bool> done{false};
    bool pressed = false;
    std::thread learner([&] {
      pressed = docs_reader::press_editor_shortcut(learning.docs(), 'z');
      done = true;
    });
    while (!done) main.run_for(10ms);
    learner.join();
    return pressed;
  };
  EXPECT_FALSE(press());  // the key simulator has not been created
  EXPECT_TRUE(key_log().empty());
  keys.keyboard = &sim.platform().keyboard();
  EXPECT_TRUE(press());
  EXPECT_EQ(key_log(), (std::vector<std::string>{"press Command", "press Option", "click key 6", "release Option",
                                                 "release Command"}));
}

}  // namespace
}  // namespace vireth::learn
