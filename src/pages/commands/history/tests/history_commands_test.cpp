// The History page's commands through the bridge's argument checks, on a real database.
#include <atomic>
#include <future>
#include <vector>
#include <thread>

#include <gtest/gtest.h>

#include "pages/commands/history/history_commands.h"
#include "test_support.h"

namespace vireth::commands {
namespace {

using history::testing::HistoryFixture;
using wire::OrderedJson;

class HistoryCommands : public HistoryFixture {
 protected:
  void SetUp() override { ASSERT_TRUE(manager->init_database().has_value()); }
  wire::Result<OrderedJson> run(std::string_view name, const std::string& args = "{}") {
    return run_history_command(context, name, OrderedJson::parse(args));
  }
  history::MissingTranscriptionManager transcription;
  history::MissingPostProcessing post_processing;
  runtime::Runtime rt{{.workers = 2, .blocking = 1}};
  HistoryCommandContext context{*manager, transcription, post_processing, rt};
};

TEST_F(HistoryCommands, ArgumentsAreCheckedBeforeTheCommandRuns) {
  struct Case {
    const char* name;
    const char* args;
    const char* message;
  } cases[] = {
      {"toggle_history_entry_saved", "{}", "invalid args `id` for command `toggle_history_entry_saved`: command toggle_history_entry_saved missing required key id"},
      {"delete_history_entry", R"({"id":"1"})", "invalid args `id` for command `delete_history_entry`: "},
      {"get_history_entries", R"({"limit":-1})", "invalid args `limit` for command `get_history_entries`: "},
      {"get_history_entries", R"({"limit":2.5})", "invalid args `limit` for command `get_history_entries`: "},
      {"update_history_limit", R"({"limit":-3})", "invalid args `limit` for command `update_history_limit`: "},
      {"existing_audio_files", R"({"fileNames":["a",1]})", "invalid args `fileNames` for command `existing_audio_files`: "},
      {"stored_recording_lengths", R"({"ids":"1"})", "invalid args `ids` for command `stored_recording_lengths`: "},
      {"dismiss_recovered_session", "{}", "invalid args `sessionId` for command `dismiss_recovered_session`: "},
  };
  for (const auto& c : cases) {
    auto got = run(c.name, c.args);
    ASSERT_FALSE(got.has_value()) << c.name << " " << c.args;
    EXPECT_TRUE(got.error().starts_with(c.message)) << got.error();
  }
  EXPECT_EQ(sink->count("history-update-payload"), 0u);
  EXPECT_EQ(run("no_such_command").error(), "Command no_such_command not found");
}

TEST_F(HistoryCommands, PagesToggleDeleteAndFiles) {
  for (const char* text : {"first words", "second 100% words", "third"}) {
    ASSERT_TRUE(manager->save_transcription_entry({"vireth-x.wav", text, false, {}, {}, {}, 900, {}, {}}).has_value());
  }
  auto page = run("get_history_entries", R"({"limit":2,"query":"words","cursor":null})");
  ASSERT_TRUE(page.has_value()) << page.error();
  EXPECT_EQ((*page)["entries"].size(), 2u);
  EXPECT_EQ((*page)["has_more"], false);
  auto kind = run("get_history_entries_by_kind", R"({"kind":"answers"})");
  EXPECT_TRUE((*kind)["entries"].empty());
  EXPECT_EQ(run("get_history_entries", R"({"query":"100%"})")->at("entries").size(), 1u);
  EXPECT_TRUE(run("toggle_history_entry_saved", R"({"id":1})")->is_null());
  EXPECT_EQ(run("toggle_history_entry_saved", R"({"id":77})").error(), "Query returned no rows");
  EXPECT_TRUE(run("delete_history_entry", R"({"id":2})")->is_null());
  EXPECT_EQ(run("stored_recording_lengths", R"({"ids":[3,2,1]})")->dump(),
            R"([{"id":3,"duration_ms":900},{"id":2,"duration_ms":900},{"id":1,"duration_ms":900}])");  // statistics stay
  write_file(dir / "recordings" / "vireth-x.wav");
  EXPECT_EQ(run("existing_audio_files", R"({"fileNames":["vireth-x.wav","no.wav"]})")->dump(), R"(["vireth-x.wav"])");
  EXPECT_EQ(run("get_audio_file_path", R"({"fileName":"vireth-x.wav"})")->get<std::string>(),
            (dir / "recordings" / "vireth-x.wav").string());
  EXPECT_FALSE(run("get_audio_file_path", R"({"fileName":"../history.db"})").has_value());
  EXPECT_EQ(run("recordings_footprint")->at("file_count"), 1);
  EXPECT_EQ(run("get_dictation_stats")->at("words_all_time"), 6);
  EXPECT_EQ(run("get_weekly_recap_stats")->at("words_dictated"), 6);
  EXPECT_TRUE(run("list_recovery_sessions")->empty());
  EXPECT_TRUE(run("preview_mode_on_text", R"({"text":"too few words","modeId":"x"})")->is_null());
  EXPECT_EQ(run("reprocess_history_entry", R"({"id":1})").error(), "ai_editor_unavailable:off");
  EXPECT_EQ(run("retry_history_entry_transcription", R"({"id":1})").error().substr(0, 20), "Failed to load audio");
  const auto events = sink->named("history-update-payload");
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[3].payload.dump(), R"({"action":"toggled","id":1})");
  EXPECT_EQ(events[4].payload.dump(), R"({"action":"deleted","id":2})");
}

TEST_F(HistoryCommands, RetentionSettings) {
  for (const char* bad : {"days_3", "Never", ""}) {
    EXPECT_EQ(run("update_recording_retention_period", std::string(R"({"period":")") + bad + "\"}").error(),
              std::string("Invalid retention period: ") + bad);
  }
  EXPECT_EQ(store.get_settings()->recording_retention_period, settings::RecordingRetentionPeriod::PreserveLimit);
  EXPECT_TRUE(run("update_recording_retention_period", R"({"period":"weeks2"})")->is_null());
  EXPECT_EQ(store.get_settings()->recording_retention_period, settings::RecordingRetentionPeriod::Weeks2);
  EXPECT_TRUE(run("update_history_limit", R"({"limit":0})")->is_null());
  EXPECT_EQ(store.get_settings()->history_limit, 0u);
}

// Settings commands change their one key inside the store's serialised update: a writer of another
// key running at the same time (the pipeline counting dictations) loses none of its changes.
TEST_F(HistoryCommands, SettingsCommandsLoseNoConcurrentKey) {
  auto& store = manager->settings();
  ASSERT_TRUE(store.update_settings([](settings::AppSettings& s) {
    s.editor_reminder_dictations = 0;
    return true;
  }));
  constexpr int kCounts = 150;
  constexpr int kCommandThreads = 8;
  constexpr int kCallsEach = 25;
  std::atomic<bool> failed{false};
  {
    std::vector<std::jthread> threads;
    threads.emplace_back([&] {
      for (int i = 0; i < kCounts; ++i) {
        if (!store.update_settings([](settings::AppSettings& s) {
              ++s.editor_reminder_dictations;
              return true;
            }))
          failed = true;
      }
    });
    for (int t = 0; t < kCommandThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kCallsEach; ++i) {
          const auto limit = std::to_string(t * 100 + i);
          if (!run(i % 2 ? "update_history_limit" : "update_recording_retention_period",
                   i % 2 ? R"({"limit":)" + limit + "}" : R"({"period":"months3"})"))
            failed = true;
        }
      });
    }
  }
  EXPECT_FALSE(failed.load());
  EXPECT_EQ(store.get_settings()->editor_reminder_dictations, static_cast<std::uint32_t>(kCounts));
}

TEST_F(HistoryCommands, CallsAreAnsweredFromAWorker) {
  Services services;
  services.add_unowned(context);
  CommandTable table(services, rt);
  table.add(history_command_rows());
  std::promise<wire::Result<OrderedJson>> answer;
  const auto caller = std::this_thread::get_id();
  std::thread::id answered_on;
  CommandCall call{"recordings_footprint", OrderedJson::object(), "main", [&](wire::Result<OrderedJson> r) {
                     answered_on = std::this_thread::get_id();
                     answer.set_value(std::move(r));
                   }};
  ASSERT_TRUE(table.invoke(std::move(call)));
  auto future = answer.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(future.get()->dump(), R"({"total_bytes":0,"file_count":0,"bytes_last_30_days":0})");
  EXPECT_NE(answered_on, caller);
  CommandCall other{"get_app_settings", OrderedJson::object(), "main", [](wire::Result<OrderedJson>) {}};
  EXPECT_FALSE(table.invoke(std::move(other)));
  EXPECT_EQ(table.size(), 18u);
  EXPECT_EQ(history_command_names().size(), 18u);
  TypeMap map;
  describe_history_types(map);
  EXPECT_EQ(map.size(), 8u);
}

}  // namespace
}  // namespace vireth::commands
