// The undo of a Write insertion on the simulated desktop: the 120-second limit, the checks on the
// last insertion and on the text before the caret, the undo presses, and the blank rule.
#include "assistant/write/undo.h"

#include "assistant/write/tests/undo_fixture.h"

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

class UndoTest : public testing::UndoFixture {};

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

}  // namespace
}  // namespace vireth::command::write
