// The undo of a Write insertion on the simulated desktop: the 120-second limit, the checks on the
// last insertion and on the text before the caret, the undo presses, and the blank rule.
#include "assistant/write/undo.h"

#include <future>

#include "pages/commands/stand_in_owners.h"
#include "pages/commands/voice_commands/inserted_undo.h"

#include "assistant/write/tests/write_fixture.h"
#include "core/logging/log.h"

namespace vireth::command::write {
namespace {

using namespace std::chrono_literals;

TEST(UndoBlanks, EndsWithIgnoringBlanks) {
  struct Case {
    std::string before, text;
    bool ends;
  };
  const std::vector<Case> cases = {
      {"Dear Sam, see you soon.", "see you soon.", true},
      {"x two words\u200B ", "two  words", true},  // blanks and a zero-width space do not count
      {"two\u00A0words\u3000", "two words", true},
      {"see you soon. More", "see you soon.", false},
      {"anything", " \n\t", false},  // a blank text never matches
      {"", "text", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ends_with_ignoring_blanks(c.before, c.text), c.ends) << c.before;
  EXPECT_EQ(strip_blanks(" a\u2003b\u200Bc\u2029d\u0085"), "abcd");
}

class UndoTest : public testing::WriteFixture {
 protected:
  void insert(const std::string& field, const std::string& written, std::uint32_t steps = 1) {
    desktop().edit([&](platform::SimDesktopState& s) {
      s.apps.front() = platform::sim_text_app(100, "com.example.notes", "Notes", field);
    });
    LastInsertion record;
    record.text = written;
    record.bundle_id = "com.example.notes";
    record.pid = 100;
    record.time = world.clock_.now();
    record.undo_steps = steps;
    record.by_command = true;
    records.remember_last_insertion(record);
    slot.store({written, world.clock_.now(), 100});
  }
  int undo_clicks() {
    return desktop().edit([](platform::SimDesktopState& s) {
      return static_cast<int>(std::count_if(s.key_log.begin(), s.key_log.end(),
                                            [](const std::string& l) { return l.starts_with("click key"); }));
    });
  }
  void move_caret(std::int64_t at) {
    desktop().edit([&](platform::SimDesktopState& s) { s.apps.front().fields[0].anchor = s.apps.front().fields[0].focus = at; });
  }

  LastWriteInsertion slot;
  UndoServices services{sim.platform().desktop(), records, keys, world.clock_, slot};
  log::Capture capture{log::Level::info};
};

TEST_F(UndoTest, TooOldAnswersFalseWithoutKeysOrLog) {
  insert("Hi Sam, see you soon.", "see you soon.");
  world.clock_.advance(121s);
  EXPECT_FALSE(undo_inserted(services));
  EXPECT_EQ(undo_clicks(), 0);
  EXPECT_TRUE(capture.records(kLogTarget).empty());
  EXPECT_TRUE(slot.copy().text);  // left unchanged
}

TEST_F(UndoTest, AtTheLimitUndoesOnceAndEmptiesTheRecords) {
  insert("Hi Sam, see you soon.", "see you soon.");
  world.clock_.advance(120s);
  EXPECT_TRUE(undo_inserted(services));
  EXPECT_EQ(undo_clicks(), 1);
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "Write: Undo done"));
  EXPECT_FALSE(slot.copy().text);
  EXPECT_FALSE(records.last_insertion());
  EXPECT_FALSE(undo_inserted(services));  // a second undo has nothing to take back
  EXPECT_EQ(undo_clicks(), 1);
}

TEST_F(UndoTest, PressesOncePerUndoStep) {
  insert("see you soon.", "see you soon.", 2);
  EXPECT_TRUE(undo_inserted(services));
  EXPECT_EQ(undo_clicks(), 2);
}

TEST_F(UndoTest, CaretMovedIntoTheTextIsRefused) {
  insert("Hi Sam, see you soon.", "see you soon.");
  move_caret(12);
  EXPECT_FALSE(undo_inserted(services));
  EXPECT_EQ(undo_clicks(), 0);
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "Write: Undo not done (the text before the caret changed)"));
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "Write: Undo not done"));
}

TEST_F(UndoTest, InputSinceOrAnotherInsertionIsRefusedSilently) {
  insert("see you soon.", "see you soon.");
  world.user_typed = true;
  EXPECT_FALSE(undo_inserted(services));
  world.user_typed = false;
  slot.store({std::string("other text"), world.clock_.now(), 100});  // not the last insertion's text
  EXPECT_FALSE(undo_inserted(services));
  EXPECT_EQ(undo_clicks(), 0);
  for (const auto& r : capture.records(kLogTarget)) EXPECT_EQ(r.message, "Write: Undo not done");
}

TEST_F(UndoTest, UnreadableFieldIsExplained) {
  insert("see you soon.", "see you soon.");
  desktop().edit([](platform::SimDesktopState& s) { s.apps.front().fields[0].reports_range = false; });
  EXPECT_FALSE(undo_inserted(services));
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "Write: Undo not done (the field could not be read)"));
}

TEST_F(UndoTest, NoKeyboardIsNotDone) {
  insert("see you soon.", "see you soon.");
  keys.keyboard = nullptr;
  EXPECT_FALSE(undo_inserted(services));
  EXPECT_TRUE(records.last_insertion());
}

TEST_F(UndoTest, TheCommandRunsTheRegisteredUndo) {
  commands::Services registry;
  runtime::Runtime tasks{runtime::Runtime::Options{1, 1}};
  commands::CommandTable table{registry, tasks};
  table.add(commands::voice_command_rows());
  auto call = [&] {
    std::promise<wire::Result<wire::OrderedJson>> answer;
    auto future = answer.get_future();
    EXPECT_TRUE(table.invoke(commands::CommandCall{"undo_inserted", wire::OrderedJson::object(), "main",
                                                   [&](wire::Result<wire::OrderedJson> a) { answer.set_value(std::move(a)); }}));
    EXPECT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    return future.get();
  };
  insert("Hi Sam, see you soon.", "see you soon.");
  EXPECT_EQ(call(), wire::OrderedJson(false));  // no service registered: nothing is undone
  EXPECT_EQ(undo_clicks(), 0);
  registry.add(std::make_shared<commands::InsertedTextUndo>(commands::InsertedTextUndo{[this] { return undo_inserted(services); }}));
  EXPECT_EQ(call(), wire::OrderedJson(true));
  EXPECT_EQ(undo_clicks(), 1);
  EXPECT_EQ(call(), wire::OrderedJson(false));
}

}  // namespace
}  // namespace vireth::command::write
