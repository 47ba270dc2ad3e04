// The last insertion records on a hand-run clock, and the scratch of the last insertion on the
// simulated desktop's keyboard.
#include <gtest/gtest.h>

#include "assistant/command/insertion.h"
#include "assistant/command/insertion_world.h"
#include "assistant/command/steps.h"
#include "platform/sim.h"
#include "textops/sent_input.h"

namespace vireth::command {
namespace {

using namespace std::chrono_literals;

class ScriptedWorld final : public InsertionWorld {
 public:
  runtime::Clock& clock() override { return clock_; }
  std::optional<std::int32_t> front_pid() override { return front; }
  bool event_tap_running() override { return tap; }
  std::optional<Instant> last_user_input_instant() override { return tap_input; }
  std::uint8_t seconds_since_user_input(Instant since) override {
    ++idle_asks;
    if (undetermined) return 2;
    return system_input && *system_input > since ? 1 : 0;
  }

  runtime::ManualClock clock_;
  std::optional<std::int32_t> front = 100;
  bool tap = false;
  std::optional<Instant> tap_input;
  std::optional<Instant> system_input;
  bool undetermined = false;
  int idle_asks = 0;
};

class InsertionRecordsTest : public ::testing::Test {
 protected:
  LastInsertion dictation() {
    LastInsertion r;
    r.dictation_id = 7;
    r.text = "hello there";
    r.bundle_id = "com.example.editor";
    r.pid = 100;
    r.time = world.clock_.now();
    r.undo_steps = 2;
    return r;
  }
  InsertionTarget target() { return {"old", world.clock_.now(), 100, 1}; }
  ScriptedWorld world;
  InsertionRecords records{world};
};

TEST_F(InsertionRecordsTest, CurrentForSixHundredSecondsExactly) {
  world.clock_.advance(1h);
  records.remember_last_insertion(dictation());
  world.clock_.advance(600s);
  EXPECT_TRUE(records.current_last_insertion());
  world.clock_.advance(1us);
  EXPECT_FALSE(records.current_last_insertion());
  ASSERT_TRUE(records.last_insertion());  // stays stored
  EXPECT_EQ(records.last_insertion()->text, "hello there");
}

TEST_F(InsertionRecordsTest, UserInputAndTheFrontApplication) {
  records.remember_last_insertion(dictation());
  const Instant at = world.clock_.now();
  world.clock_.advance(5s);
  world.system_input = at + 1s;  // a click, without the tap
  EXPECT_FALSE(records.current_last_insertion());
  world.system_input.reset();
  world.undetermined = true;  // cannot tell: counts as input
  EXPECT_FALSE(records.current_last_insertion());
  world.undetermined = false;
  EXPECT_TRUE(records.current_last_insertion());
  world.tap = true;  // the tap decides alone; it recorded no key press
  world.system_input = at + 1s;
  const int asks = world.idle_asks;
  EXPECT_TRUE(records.current_last_insertion());
  EXPECT_EQ(world.idle_asks, asks);
  world.tap_input = at;  // a key press at the very instant is not later
  EXPECT_TRUE(records.current_last_insertion());
  world.tap_input = at + 1s;
  EXPECT_FALSE(records.current_last_insertion());
  world.tap_input.reset();
  world.front = 200;
  EXPECT_FALSE(records.current_last_insertion());
  world.front.reset();
  EXPECT_FALSE(records.current_last_insertion());
}

TEST_F(InsertionRecordsTest, TheTargetIsTakenOnceAndEmptiedByADictation) {
  records.remember_insertion_target(target());
  world.front = 200;
  EXPECT_FALSE(records.take_insertion_target());
  world.front = 100;
  EXPECT_FALSE(records.take_insertion_target());  // gone with the failed take
  records.remember_insertion_target(target());
  EXPECT_EQ(records.take_insertion_target(), target());
  EXPECT_FALSE(records.take_insertion_target());

  records.remember_insertion_target(target());
  LastInsertion edit = dictation();
  edit.by_command = true;
  records.remember_last_insertion(edit);  // a voice edit leaves the target
  records.remember_last_insertion(dictation());
  EXPECT_FALSE(records.take_insertion_target());  // a dictation emptied it
}

class Scratch : public InsertionRecordsTest {
 protected:
  Scratch() {
    desktop().edit([](platform::SimDesktopState& s) { s.apps.push_back(platform::sim_text_app(100, "com.example.editor", "Doc")); });
    slot.keyboard = &sim.platform().keyboard();
  }
  platform::SimDesktop& desktop() { return *sim.state().desktop; }
  std::vector<std::string> key_log() {
    return desktop().edit([](platform::SimDesktopState& s) { return s.key_log; });
  }
  ScratchServices services() {
    return {records, slot, false, [this](std::int64_t id, bool whole) { marked.emplace_back(id, whole); }};
  }
  platform::SimPlatform sim;
  textops::KeySimulatorSlot slot;
  std::vector<std::pair<std::int64_t, bool>> marked;
};

TEST_F(Scratch, AnAgedInsertionSendsNoKey) {
  records.remember_last_insertion(dictation());
  world.clock_.advance(600s + 1us);
  auto s = services();
  EXPECT_EQ(command_outcome_name(scratch_last_insertion(s, outcome::kScratched)), "nothing_to_scratch");
  EXPECT_TRUE(key_log().empty());
  EXPECT_TRUE(marked.empty());
  EXPECT_TRUE(records.last_insertion());
}

TEST_F(Scratch, FailuresKeepTheRecordAndSuccessUndoesEachStep) {
  records.remember_last_insertion(dictation());
  auto s = services();
  s.paste_without_clipboard = true;
  EXPECT_EQ(scratch_last_insertion(s, outcome::kScratched), outcome::kFailed);
  s.paste_without_clipboard = false;
  slot.keyboard = nullptr;
  EXPECT_EQ(scratch_last_insertion(s, outcome::kScratched), outcome::kFailed);
  EXPECT_TRUE(key_log().empty());
  EXPECT_TRUE(records.current_last_insertion());
  slot.keyboard = &sim.platform().keyboard();
  EXPECT_EQ(scratch_last_insertion(s, outcome::kScratched), outcome::kScratched);
  const auto log = key_log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "press Command"), 2) << ::testing::PrintToString(log);
  // Each press waits on the records' clock, not in real time.
  EXPECT_EQ(world.clock_.sleeps(), (std::vector<runtime::Clock::duration>{60ms, 60ms}));
  EXPECT_EQ(marked, (std::vector<std::pair<std::int64_t, bool>>{{7, true}}));
  EXPECT_FALSE(records.last_insertion());
}

TEST(ExpandFormatInstructions, FormatWordsBecomeStepsOnce) {
  const std::vector<text::EditStep> in = {text::InstructionStep{"bold, bold and italic", 4},
                                          text::InstructionStep{"Make it shorter.", 4}};
  const auto out = expand_format_instructions(in);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_TRUE(text::same_edit_step(out[0], text::FormatStep{false, text::FormatStyle::Bold}));
  EXPECT_TRUE(text::same_edit_step(out[1], text::FormatStep{false, text::FormatStyle::Italic}));
  EXPECT_TRUE(text::same_edit_step(out[2], in[1]));
}

// The desktop world: the front application from the simulated desktop, user input from the tap
// record or, without a tap, from the system's idle time less this application's own keystrokes.
TEST(DesktopInsertionWorld, FrontApplicationAndUserInput) {
  platform::SimPlatform sim;
  sim.state().desktop->edit([](platform::SimDesktopState& s) { s.apps.push_back(platform::sim_text_app(100, "com.example.editor", "Doc")); });
  runtime::ManualClock clock;
  clock.advance(1h);
  learn::InputTapRecord taps;
  DesktopInsertionWorld world(sim.platform().desktop(), sim.platform().key_listener(), clock, taps);
  InsertionRecords records(world);
  LastInsertion r;
  r.pid = 100;
  r.time = clock.now();
  records.remember_last_insertion(r);
  clock.advance(10s);

  const struct {
    const char* what;
    std::optional<double> idle_s;                 // the system's idle time
    std::optional<std::chrono::seconds> own_ago;  // this application's own keystroke
    std::optional<std::chrono::seconds> tap_ago;  // with a tap running: its last event
    bool current;
  } cases[] = {
      {"no input since", 20.0, std::nullopt, std::nullopt, true},
      {"the user typed after it", 2.0, std::nullopt, std::nullopt, false},
      {"the only input was our own", 2.0, 2s, std::nullopt, true},
      {"the system cannot tell", std::nullopt, std::nullopt, std::nullopt, false},
      {"a tap saw a key after it", 20.0, std::nullopt, 5s, false},
      {"a tap saw nothing after it", 2.0, std::nullopt, 15s, true},
  };
  for (const auto& c : cases) {
    sim.state().keys->set_seconds_since_input(c.idle_s);
    textops::clear_last_sent_input();
    if (c.own_ago) {
      clock.advance(-*c.own_ago);
      textops::note_last_paste_instant(clock.now());
      clock.advance(*c.own_ago);
    }
    taps.running = c.tap_ago ? 1 : 0;
    if (c.tap_ago) learn::note_tap_event(taps, clock.now() - *c.tap_ago);
    EXPECT_EQ(records.current_last_insertion().has_value(), c.current) << c.what;
  }
  textops::clear_last_sent_input();
  taps.running = 0;
  sim.state().keys->set_seconds_since_input(20.0);
  sim.state().desktop->edit([](platform::SimDesktopState& s) { s.apps.front().pid = 200; });
  EXPECT_FALSE(records.current_last_insertion()) << "another application in front";
}

TEST(ProcessInsertionRecords, NothingIsCurrentUntilAWorldIsConnected) {
  auto& records = insertion_records();
  EXPECT_EQ(&records, &insertion_records());
  ScriptedWorld world;
  LastInsertion r;
  r.pid = 100;
  r.time = world.clock_.now();
  records.remember_last_insertion(r);
  EXPECT_FALSE(records.current_last_insertion());
  connect_insertion_world(&world);
  EXPECT_TRUE(records.current_last_insertion());
  connect_insertion_world(nullptr);
  records.clear_last_insertion();
}

}  // namespace
}  // namespace vireth::command
