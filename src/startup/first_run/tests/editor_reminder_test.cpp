// Tests of the AI editor's reminder card, overlay notice and ready moment.
#include "startup/first_run/editor_reminder.h"

#include "first_run_fixture.h"

namespace vireth::first_run {
namespace {

class ReminderTest : public FirstRunTest {
 protected:
  void install() override {
    handle->editor_model_installed = [this] { return installed; };
    app->overlay_owned_by_dictation = [this] { return dictating; };
    app->overlay_session = [] { return std::uint64_t{7}; };
    app->hide_overlay = [this](std::uint64_t session) { hidden.push_back(session); };
    app->show_main_window = [this] { ++shown; };
  }
  bool installed = false;
  bool dictating = false;
  std::vector<std::uint64_t> hidden;
  int shown = 0;
};

TEST(ReminderCard, SnoozeWindow) {
  settings::AppSettings s;
  const std::int64_t at = 1'800'000'000;
  const struct {
    std::optional<std::int64_t> snoozed_at;
    std::uint32_t not_now;
    std::int64_t now;
    bool shows;
  } cases[] = {
      {std::nullopt, 0, at, true},      {at, 1, at, false},           {at, 1, at + 604'799, false},
      {at, 1, at + 604'800, true},      {at, 2, at + 604'800, false}, {at + 10, 1, at, false},
      {std::nullopt, 2, at, false},
  };
  for (const auto& c : cases) {
    s.editor_reminder_snoozed_at = c.snoozed_at;
    s.editor_reminder_not_now = c.not_now;
    EXPECT_EQ(reminder_card_shows(true, s, c.now), c.shows) << c.not_now << " " << c.now;
    EXPECT_FALSE(reminder_card_shows(false, s, c.now));
  }
}

TEST_F(ReminderTest, CardAppliesOnlyAfterTheFirstRunWithoutTheEditor) {
  EXPECT_EQ(get_editor_reminder(*app), (EditorReminder{false, false}));  // first run not done
  change([](auto& s) {
    s.first_run_step = settings::FirstRunStep::Done;
    s.post_process_selected_prompt_id = "default_improve_transcriptions";
  });
  EXPECT_EQ(get_editor_reminder(*app), (EditorReminder{true, true}));
  EXPECT_EQ(to_json(get_editor_reminder(*app)).dump(), R"({"applies":true,"show":true})");

  ASSERT_TRUE(snooze_editor_reminder(*app).has_value());
  EXPECT_EQ(get_editor_reminder(*app), (EditorReminder{true, false}));
  EXPECT_EQ(stored_record().editor_reminder_not_now, 1u);
  change([](auto& s) { s.editor_reminder_snoozed_at = 0; });  // long ago
  EXPECT_TRUE(get_editor_reminder(*app).show);
  ASSERT_TRUE(snooze_editor_reminder(*app).has_value());
  change([](auto& s) { s.editor_reminder_snoozed_at = 0; });
  EXPECT_EQ(get_editor_reminder(*app), (EditorReminder{true, false}));  // put off twice: never again

  installed = true;
  EXPECT_EQ(get_editor_reminder(*app), (EditorReminder{false, false}));
}

TEST_F(ReminderTest, CountersStopAtTheirLargestValue) {
  change([](auto& s) {
    s.editor_reminder_not_now = UINT32_MAX;
    s.editor_notice_closed = UINT32_MAX;
  });
  ASSERT_TRUE(snooze_editor_reminder(*app).has_value());
  ASSERT_TRUE(close_editor_notice(*app).has_value());
  EXPECT_EQ(stored_record().editor_reminder_not_now, UINT32_MAX);
  EXPECT_EQ(stored_record().editor_notice_closed, UINT32_MAX);
}

TEST_F(ReminderTest, SetupAndNoticeLeaveADictationsOverlayAlone) {
  open_ai_editor_setup(*app);
  EXPECT_EQ(hidden, (std::vector<std::uint64_t>{7}));
  EXPECT_EQ(shown, 1);
  ASSERT_EQ(events("open-ai-editor-setup").size(), 1u);
  EXPECT_EQ(events("open-ai-editor-setup")[0].window, "main");

  dictating = true;
  ASSERT_TRUE(close_editor_notice(*app).has_value());
  EXPECT_EQ(stored_record().editor_notice_closed, 1u);
  EXPECT_EQ(hidden.size(), 1u);
  dictating = false;
  ASSERT_TRUE(close_editor_notice(*app).has_value());
  EXPECT_EQ(stored_record().editor_notice_closed, 2u);
  EXPECT_EQ(hidden.size(), 2u);
}

TEST_F(ReminderTest, ReadyMomentIsWrittenOnlyWhenItChanges) {
  (void)stored_record();
  auto before = inode();
  ASSERT_TRUE(dismiss_editor_aha(*app).has_value());  // nothing pending
  EXPECT_EQ(inode(), before);

  change([](auto& s) { s.editor_aha_pending = true; });
  ASSERT_TRUE(dismiss_editor_aha(*app).has_value());
  EXPECT_FALSE(stored_record().editor_aha_pending);
  EXPECT_FALSE(stored_record().editor_aha_done);

  before = inode();
  ASSERT_TRUE(editor_aha_succeeded(*app).has_value());
  EXPECT_NE(inode(), before);
  EXPECT_TRUE(stored_record().editor_aha_done);
  before = inode();
  ASSERT_TRUE(editor_aha_succeeded(*app).has_value());
  EXPECT_EQ(inode(), before);
}

}  // namespace
}  // namespace vireth::first_run
