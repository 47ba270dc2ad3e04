// The first-run, Home and app-location commands through the command table, on the core over the
// simulated platform with the real settings store and first-run code.
#include <mutex>

#include <gtest/gtest.h>

#include "pages/commands/testing/sim_core.h"
#include "startup/first_run/flow.h"
#include "startup/first_run/permissions.h"
#include "audio/audio_manager/mic_level.h"

namespace vireth::commands {
namespace {

namespace fs = std::filesystem;
using wire::OrderedJson;
using Answer = wire::Result<OrderedJson>;

class FirstRunCommands : public ::testing::Test {
 protected:
  FirstRunCommands() : core_(fs::path(::testing::TempDir()) / "first-run-commands") {
    core_.first_run->coordinator_send = [this](const first_run::CoordinatorPress& press) {
      std::lock_guard lock(mutex_);
      presses_.push_back(press);
    };
    core_.first_run->read_history_row = [](std::int64_t id) -> wire::Result<std::optional<first_run::HistoryRow>> {
      if (id == 5) return std::optional<first_run::HistoryRow>(first_run::HistoryRow{"  Hello from the Try screen. ", 1'760'000'000});
      return std::optional<first_run::HistoryRow>();
    };
  }
  ~FirstRunCommands() override { first_run::set_first_run_try(false); }

  Answer call(const std::string& name, OrderedJson arguments = OrderedJson::object()) { return core_.call(name, std::move(arguments)); }
  settings::AppSettings stored() { return *core_.store->get_settings(); }
  std::vector<first_run::CoordinatorPress> presses() {
    std::lock_guard lock(mutex_);
    return presses_;
  }

  testing::SimCore core_;
  std::mutex mutex_;
  std::vector<first_run::CoordinatorPress> presses_;
};

TEST_F(FirstRunCommands, TheTryScreensButtonWorksOnlyWhileTheScreenIsOpen) {
  EXPECT_EQ(call("first_run_toggle_recording"), Answer(std::unexpected("The Try screen is not open")));
  EXPECT_EQ(call("set_first_run_try", {{"active", true}}), Answer(OrderedJson()));
  EXPECT_TRUE(audio::first_run_try_active.load());  // the dictation then goes to the Try screen
  EXPECT_EQ(call("first_run_toggle_recording"), Answer(OrderedJson()));
  EXPECT_EQ(presses(), (std::vector<first_run::CoordinatorPress>{{"transcribe", "first_run_click", true, false}}));
  EXPECT_EQ(call("set_first_run_try", {{"active", false}}), Answer(OrderedJson()));
  EXPECT_FALSE(audio::first_run_try_active.load());
  EXPECT_EQ(call("first_run_toggle_recording"), Answer(std::unexpected("The Try screen is not open")));
  EXPECT_EQ(presses().size(), 1u);

  EXPECT_EQ(call("first_run_try_text"), Answer(OrderedJson()));
  EXPECT_EQ(call("get_first_words"), Answer(OrderedJson()));
  ASSERT_TRUE(core_.store->update_settings([](settings::AppSettings& s) {
    s.first_run_try_entry = 5;
    s.first_words_entry = 5;
    return true;
  }));
  EXPECT_EQ(call("first_run_try_text"), Answer(OrderedJson("  Hello from the Try screen. ")));
  EXPECT_EQ(call("get_first_words"), Answer(OrderedJson{{"text", "Hello from the Try screen."}, {"timestamp", 1'760'000'000}}));
}

TEST_F(FirstRunCommands, TheScreenReachedAndTheGetStartedCard) {
  EXPECT_EQ(call("set_first_run_step", {{"step", "done"}}), Answer(OrderedJson()));
  EXPECT_EQ(stored().first_run_step, settings::FirstRunStep::Done);
  ASSERT_TRUE(stored().get_started);
  EXPECT_EQ(call("get_started_mark", {{"item", "dictated"}}), Answer(OrderedJson()));
  EXPECT_TRUE(stored().get_started->dictated);
}

TEST_F(FirstRunCommands, UnknownWordsAndMissingKeysAreRefusedBeforeAnythingChanges) {
  const auto before = core_.store_bytes();
  const struct {
    const char* command;
    OrderedJson arguments;
    std::string refusal;  // the start of the message
  } cases[] = {
      {"set_first_run_step", {{"step", "nope"}}, "invalid args `step` for command `set_first_run_step`: unknown variant `nope`"},
      {"set_first_run_step", {{"first_run_step", "done"}},
       "invalid args `step` for command `set_first_run_step`: command set_first_run_step missing required key step"},
      {"get_started_mark", {{"item", "nope"}}, "invalid args `item` for command `get_started_mark`: unknown variant `nope`"},
      {"open_privacy_settings", {{"pane", "camera"}},
       "invalid args `pane` for command `open_privacy_settings`: unknown variant `camera`"},
      {"set_first_run_try", {{"active", "yes"}}, "invalid args `active` for command `set_first_run_try`: invalid type"},
      {"save_updates_email", {{"email", "ann@example.org"}, {"first_name", "Ann"}},
       "invalid args `firstName` for command `save_updates_email`: command save_updates_email missing required key firstName"},
  };
  for (const auto& c : cases) {
    const auto answer = call(c.command, c.arguments);
    ASSERT_FALSE(answer) << c.command << " " << c.arguments.dump();
    EXPECT_TRUE(answer.error().starts_with(c.refusal)) << answer.error();
  }
  EXPECT_EQ(core_.store_bytes(), before);
  EXPECT_TRUE(core_.sim.state().session->opened_links().empty());
}

TEST_F(FirstRunCommands, ThePermissionAndEmailScreens) {
  EXPECT_EQ(call("get_microphone_access"),
            Answer(OrderedJson(std::string(first_run::wire_name(first_run::get_microphone_access(*core_.first_run))))));
  EXPECT_EQ(call("secure_input_enabled"), Answer(OrderedJson(false)));
  core_.sim.state().session->set_secure_input(true);
  EXPECT_EQ(call("secure_input_enabled"), Answer(OrderedJson(true)));
  EXPECT_EQ(call("open_privacy_settings", {{"pane", "accessibility"}}), Answer(OrderedJson()));
  ASSERT_EQ(core_.sim.state().session->opened_links().size(), 1u);
  EXPECT_EQ(core_.sim.state().session->opened_links().back(),
            first_run::privacy_settings_link(first_run::PrivacyPane::Accessibility));
  EXPECT_EQ(call("ask_accessibility_listing"), Answer(OrderedJson{{"prompted", false}}));  // trusted already

  EXPECT_EQ(call("save_updates_email", {{"email", "ann@example.org"}, {"firstName", " "}}), Answer(std::unexpected("missing_first_name")));
  EXPECT_EQ(call("save_updates_email", {{"email", "ann@"}, {"firstName", "Ann"}}), Answer(std::unexpected("invalid_email")));
  EXPECT_EQ(call("save_updates_email", {{"email", "ann@example.org"}, {"firstName", "Ann"}}), Answer(OrderedJson()));
}

TEST_F(FirstRunCommands, TheAiEditorsRemindersAndReadiness) {
  EXPECT_EQ(call("snooze_editor_reminder"), Answer(OrderedJson()));
  EXPECT_EQ(stored().editor_reminder_not_now, 1u);
  EXPECT_TRUE(stored().editor_reminder_snoozed_at);
  EXPECT_EQ(call("close_editor_notice"), Answer(OrderedJson()));
  EXPECT_EQ(stored().editor_notice_closed, 1u);
  EXPECT_EQ(call("open_ai_editor_setup"), Answer(OrderedJson()));
  ASSERT_EQ(core_.heard->count("open-ai-editor-setup"), 1u);
  EXPECT_EQ(core_.heard->named("open-ai-editor-setup").front().window, "main");
  const auto reminder = call("get_editor_reminder");
  ASSERT_TRUE(reminder);
  EXPECT_EQ((*reminder)["show"], false) << "snoozed";
  EXPECT_EQ(call("ai_editor_ready"), Answer(OrderedJson(false)));
  EXPECT_EQ(call("first_run_editor_download"), Answer(std::unexpected("The AI editor download is not available")));
  EXPECT_TRUE(stored().editor_download_resume);
  EXPECT_EQ(call("first_run_debug_flags"), Answer(OrderedJson::array()));
}

TEST_F(FirstRunCommands, TheRunningCopyHasNoBundleToMove) {
  EXPECT_EQ(call("app_location"), Answer(app_location::to_json({app_location::LocationKind::Elsewhere, false, false})));
  EXPECT_EQ(call("app_location")->at("kind"), "elsewhere");
  EXPECT_EQ(call("move_to_applications"), Answer(std::unexpected("unsupported")));
  EXPECT_EQ(call("decline_move_to_applications"), Answer(OrderedJson()));
}

}  // namespace
}  // namespace vireth::commands
