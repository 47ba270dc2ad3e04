// Tests of the first run's screens, the Try screen and the Get started card.
#include "startup/first_run/flow.h"

#include <map>

#include "first_run_fixture.h"

namespace vireth::first_run {
namespace {

using settings::FirstRunStep;

TEST_F(FirstRunTest, StepsAreStoredOnceWithTheirAliases) {
  const struct {
    const char* name;
    FirstRunStep stored;
    bool written;
  } steps[] = {
      {"welcome", FirstRunStep::Welcome, false},   // the initial value: nothing to write
      {"language", FirstRunStep::Language, true},  {"engine", FirstRunStep::Permissions, true},
      {"engine", FirstRunStep::Permissions, false}, {"permissions", FirstRunStep::Permissions, false},
      {"ai_editor", FirstRunStep::AiEditor, true}, {"modes", FirstRunStep::Ready, true},
      {"ready", FirstRunStep::Ready, false},       {"try", FirstRunStep::Try, true},
  };
  (void)stored_record();
  for (const auto& step : steps) {
    const auto before = inode();
    capture.clear();
    ASSERT_TRUE(set_first_run_step(*app, step.name).has_value()) << step.name;
    EXPECT_EQ(stored_record().first_run_step, step.stored) << step.name;
    EXPECT_EQ(inode() != before, step.written) << step.name;
    EXPECT_EQ(capture.records(kLogTarget).size(), step.written ? 1u : 0u) << step.name;
  }
  ASSERT_TRUE(set_first_run_step(*app, "email").has_value());
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "First run: step Email"));
  EXPECT_EQ(stored_record().first_run_step, FirstRunStep::Email);
  const auto stored = read_file();
  EXPECT_EQ(stored.find("\"engine\""), std::string::npos);

  const auto unknown = set_first_run_step(*app, "finish");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error(),
            "unknown variant `finish`, expected one of `welcome`, `language`, `engine`, `permissions`, `ai_editor`, "
            "`try`, `email`, `modes`, `ready`, `done`");
  EXPECT_EQ(stored_record().first_run_step, FirstRunStep::Email);
}

TEST_F(FirstRunTest, ReachingDoneCreatesTheCardOnce) {
  EXPECT_FALSE(stored_record().get_started.has_value());
  ASSERT_TRUE(set_first_run_step(*app, "done").has_value());
  auto s = stored_record();
  ASSERT_TRUE(s.get_started.has_value());
  EXPECT_EQ(*s.get_started, settings::GetStarted{});
  ASSERT_TRUE(s.last_weekly_recap_shown.has_value());
  EXPECT_GT(*s.last_weekly_recap_shown, 1'700'000'000);

  change([](auto& r) {
    r.get_started->dictated = true;
    r.last_weekly_recap_shown = 5;
  });
  ASSERT_TRUE(set_first_run_step(*app, "ready").has_value());
  ASSERT_TRUE(set_first_run_step(*app, "done").has_value());
  s = stored_record();
  EXPECT_TRUE(s.get_started->dictated);
  EXPECT_EQ(s.last_weekly_recap_shown, 5);
}

// The end of the first run completes onboarding, so the model auto-selection may pick a model the
// user put into the models folder; the finish runs each time the step becomes done.
TEST_F(FirstRunTest, ReachingDoneCompletesOnboardingAndRunsTheFinish) {
  int finished = 0;
  app->finished = [&] { ++finished; };
  EXPECT_FALSE(stored_record().onboarding_completed);
  ASSERT_TRUE(set_first_run_step(*app, "ready").has_value());
  EXPECT_FALSE(stored_record().onboarding_completed);
  EXPECT_EQ(finished, 0);
  ASSERT_TRUE(set_first_run_step(*app, "done").has_value());
  EXPECT_TRUE(stored_record().onboarding_completed);
  EXPECT_EQ(finished, 1);
  ASSERT_TRUE(set_first_run_step(*app, "done").has_value());  // already there: nothing
  EXPECT_EQ(finished, 1);
}

TEST_F(FirstRunTest, TryButtonPressesTheTranscribeBinding) {
  std::vector<CoordinatorPress> pressed;
  set_first_run_try(false);
  EXPECT_EQ(first_run_toggle_recording(*app).error(), "The Try screen is not open");

  set_first_run_try(true);
  EXPECT_TRUE(try_screen_open());
  ASSERT_TRUE(first_run_toggle_recording(*app).has_value());  // no coordinator yet
  EXPECT_TRUE(capture.contains(log::Level::warn, "vireth_app_lib::signal_handle", "TranscriptionCoordinator not initialized"));

  app->coordinator_send = [&](const CoordinatorPress& p) { pressed.push_back(p); };
  ASSERT_TRUE(first_run_toggle_recording(*app).has_value());
  ASSERT_TRUE(first_run_toggle_recording(*app).has_value());
  ASSERT_EQ(pressed.size(), 2u);
  EXPECT_EQ(pressed[0], (CoordinatorPress{"transcribe", "first_run_click", true, false}));
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "First run: recording toggled from the Try screen's button"));
  set_first_run_try(false);
  EXPECT_FALSE(first_run_toggle_recording(*app).has_value());
  EXPECT_EQ(pressed.size(), 2u);
}

TEST_F(FirstRunTest, TryTextAndFirstWordsComeFromHistory) {
  const std::map<std::int64_t, HistoryRow> rows{{1, {"  Hello there  ", 1'750'000'000}}, {2, {" \t ", 5}}};
  std::vector<std::int64_t> read;

  EXPECT_EQ(*first_run_try_text(*app), std::nullopt);  // no entry named
  change([&](auto& r) {
    r.first_run_try_entry = 1;
    r.first_words_entry = 1;
  });
  EXPECT_EQ(*first_run_try_text(*app), std::nullopt);  // no history in the state
  app->read_history_row = [&](std::int64_t id) -> wire::Result<std::optional<HistoryRow>> {
    read.push_back(id);
    if (id < 0) return std::unexpected(std::string("database is locked"));
    const auto it = rows.find(id);
    return it == rows.end() ? std::nullopt : std::optional<HistoryRow>(it->second);
  };
  EXPECT_EQ(*first_run_try_text(*app), "  Hello there  ");
  const auto words = *get_first_words(*app);
  ASSERT_TRUE(words.has_value());
  EXPECT_EQ(*words, (FirstWords{"Hello there", 1'750'000'000}));
  EXPECT_EQ(to_json(*words).dump(), R"({"text":"Hello there","timestamp":1750000000})");

  change([&](auto& r) {
    r.first_run_try_entry = 2;  // blanks only
    r.first_words_entry = 999;  // deleted meanwhile
  });
  EXPECT_EQ(*first_run_try_text(*app), std::nullopt);
  EXPECT_EQ(*get_first_words(*app), std::nullopt);

  change([&](auto& r) { r.first_run_try_entry = -1; });
  EXPECT_EQ(first_run_try_text(*app).error(), "database is locked");
  EXPECT_EQ(read, (std::vector<std::int64_t>{1, 1, 2, 999, -1}));
}

TEST_F(FirstRunTest, GetStartedCardTicksEachItemOnce) {
  ASSERT_TRUE(get_started_mark(*app, "opened_history").has_value());  // no card: nothing
  EXPECT_TRUE(events("get-started-changed").empty());
  EXPECT_FALSE(stored_record().get_started.has_value());

  ASSERT_TRUE(set_first_run_step(*app, "done").has_value());
  ASSERT_TRUE(get_started_mark(*app, "opened_history").has_value());
  ASSERT_TRUE(get_started_mark(*app, "opened_history").has_value());
  EXPECT_TRUE(stored_record().get_started->opened_history);
  ASSERT_EQ(events("get-started-changed").size(), 1u);
  EXPECT_EQ(events("get-started-changed")[0].window, "main");
  EXPECT_TRUE(events("get-started-changed")[0].payload.is_null());
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "Get started: OpenedHistory"));

  mark_get_started_item(*handle, app::GetStartedItem::Dictated);
  ASSERT_TRUE(get_started_mark(*app, "dismissed").has_value());
  EXPECT_EQ(events("get-started-changed").size(), 3u);
  ASSERT_TRUE(get_started_mark(*app, "switched_mode").has_value());  // dismissed: no more items
  EXPECT_FALSE(stored_record().get_started->switched_mode);
  EXPECT_EQ(events("get-started-changed").size(), 3u);

  change([](auto& r) { r.get_started = settings::GetStarted{.all_set_shown = true}; });
  mark_get_started_item(*handle, app::GetStartedItem::SwitchedMode);
  EXPECT_FALSE(stored_record().get_started->switched_mode);

  EXPECT_EQ(get_started_mark(*app, "history").error(),
            "unknown variant `history`, expected one of `dictated`, `switched_mode`, `opened_history`, `dismissed`, "
            "`all_set_shown`");
}

TEST_F(FirstRunTest, FirstNameIsKeptTrimmedOrCleared) {
  ASSERT_TRUE(set_first_name(*app, "  Ada \n").has_value());
  EXPECT_EQ(stored_record().updates_first_name->reveal(), "Ada");
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "Settings: first name kept on this computer"));
  ASSERT_TRUE(set_first_name(*app, " \u00a0").has_value());
  EXPECT_FALSE(stored_record().updates_first_name.has_value());
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "Settings: first name cleared"));
  for (const auto& r : capture.records()) EXPECT_EQ(r.message.find("Ada"), std::string::npos) << r.message;
  EXPECT_TRUE(first_run_debug_flags().empty());
}

TEST_F(FirstRunTest, TryGuardShowsAnEmptyResultUnlessDelivered) {
  { TryResultGuard delivered(*handle); delivered.result_delivered(); }
  EXPECT_TRUE(events("first-run-try").empty());
  { TryResultGuard failed(*handle); }
  const auto shown = events("first-run-try");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].window, "main");
  EXPECT_EQ(shown[0].payload.dump(), R"({"phase":"result","raw":null,"edited":null,"edited_mode":null})");
}

}  // namespace
}  // namespace vireth::first_run
