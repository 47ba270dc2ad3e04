// Writes of history rows: saving a dictation with its statistics row and notice, retention by
// each setting, toggling, deleting, text updates, dictionary changes and saved markers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/logging/log.h"
#include "history/history_manager/log_target.h"
#include "history/history_manager/local_time.h"
#include "history/history_manager/retention.h"
#include "test_support.h"

namespace vireth::history::testing {
namespace {

using settings::RecordingRetentionPeriod;

class Writes : public HistoryFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(manager->init_database().has_value());
    set_retention(RecordingRetentionPeriod::Never);
  }
  HistoryEntry save(const std::string& file, const std::string& text = "hello there") {
    auto e = manager->save_transcription_entry({file, text, false, std::nullopt, std::nullopt, std::nullopt, 1000,
                                                20, 800});
    EXPECT_TRUE(e.has_value()) << e.error();
    return *e;
  }
  // A row of the given age with a recording on disk.
  std::int64_t old_row(const std::string& file, std::int64_t age_seconds, bool saved = false, bool recovered = false,
                       const char* origin = "NULL") {
    write_file(dir / "recordings" / file);
    exec("INSERT INTO transcription_history (file_name, timestamp, saved, title, transcription_text, is_recovered, origin)"
         " VALUES ('" + file + "', " + std::to_string(unix_now() - age_seconds) + ", " + (saved ? "1" : "0") +
         ", 't', 'x', " + (recovered ? "1" : "0") + ", " + origin + ")");
    return scalar("SELECT MAX(id) FROM transcription_history");
  }
  bool cleared(std::int64_t id) const {
    return scalar("SELECT audio_cleared_at IS NOT NULL FROM transcription_history WHERE id = " + std::to_string(id)) == 1;
  }
};

TEST_F(Writes, SaveStoresRowStatisticsAndEmitsAdded) {
  const auto entry = save("vireth-1.wav", "one,  two\nthree");
  EXPECT_EQ(entry.title, format_entry_title(entry.timestamp));
  EXPECT_EQ(scalar("SELECT word_count FROM dictation_stats_log WHERE history_entry_id = " + std::to_string(entry.id)), 3);
  EXPECT_EQ(scalar("SELECT duration_ms + processing_ms + speech_duration_ms FROM dictation_stats_log"), 1820);
  auto read = read_history_entry(dir / "history.db", entry.id);
  ASSERT_TRUE(read.has_value() && read->has_value());
  EXPECT_EQ(**read, entry);
  const auto events = sink->named("history-update-payload");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload.dump(),
            Json({{"action", "added"}, {"entry", to_json(entry)}}).dump());
  EXPECT_EQ(events[0].payload["entry"].begin().key(), "id");
  EXPECT_TRUE(events[0].payload["entry"]["origin"].is_null());
  EXPECT_EQ(events[0].payload["entry"].size(), 20u);
  auto missing = read_history_entry(dir / "history.db", 999);
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->has_value());
}

TEST_F(Writes, EmptyTranscriptGetsNoStatisticsRow) {
  const auto entry = save("vireth-2.wav", "");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM transcription_history"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM dictation_stats_log"), 0);
  EXPECT_EQ(entry.transcription_text, "");
}

TEST_F(Writes, RetentionByEachSetting) {
  struct Case {
    RecordingRetentionPeriod period;
    std::uint64_t limit;
    std::vector<bool> cleared;  // for rows aged 1 h, 4 d, 15 d, 100 d
  } cases[] = {
      {RecordingRetentionPeriod::Never, 0, {false, false, false, false}},
      {RecordingRetentionPeriod::PreserveLimit, 3, {false, false, true, true}},  // the new row counts too
      {RecordingRetentionPeriod::PreserveLimit, 5, {false, false, false, false}},
      {RecordingRetentionPeriod::Days3, 500, {false, true, true, true}},
      {RecordingRetentionPeriod::Weeks2, 500, {false, false, true, true}},
      {RecordingRetentionPeriod::Months3, 500, {false, false, false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.period) * 1000 + static_cast<int>(c.limit));
    exec("DELETE FROM transcription_history");
    static constexpr const char* kNames[] = {"r1.wav", "r2.wav", "r3.wav", "r4.wav"};
    const std::int64_t ids[] = {old_row(kNames[0], 3600), old_row(kNames[1], 4 * 86400),
                                old_row(kNames[2], 15 * 86400), old_row(kNames[3], 100 * 86400)};
    const auto kept_saved = old_row("s.wav", 200 * 86400, true);
    const auto kept_recovered = old_row("v.wav", 200 * 86400, false, true);
    exec("UPDATE transcription_history SET timestamp = timestamp + 1 WHERE id IN (" + std::to_string(kept_saved) + "," +
         std::to_string(kept_recovered) + ")");
    set_retention(c.period, c.limit);
    save("new.wav");
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(cleared(ids[i]), c.cleared[i]) << i;
      EXPECT_EQ(std::filesystem::exists(dir / "recordings" / kNames[i]), !c.cleared[i]);
    }
    EXPECT_FALSE(cleared(kept_saved));
    EXPECT_FALSE(cleared(kept_recovered));
  }
}

TEST_F(Writes, LimitZeroClearsTheNewRowTooButTheEntryShowsNoClearing) {
  set_retention(RecordingRetentionPeriod::PreserveLimit, 0);
  write_file(dir / "recordings" / "n.wav");
  const auto entry = save("n.wav");
  EXPECT_FALSE(entry.audio_cleared_at.has_value());
  EXPECT_TRUE(cleared(entry.id));
  EXPECT_FALSE(std::filesystem::exists(dir / "recordings" / "n.wav"));
}

TEST_F(Writes, ClearingStampsMissingAndUndeletableFiles) {
  auto c = db();
  std::filesystem::create_directories(dir / "recordings" / "locked");
  write_file(dir / "recordings" / "locked" / "f.wav");
  chmod((dir / "recordings" / "locked").c_str(), 0500);
  exec("INSERT INTO transcription_history (id, file_name, timestamp, title, transcription_text) VALUES "
       "(1, 'gone.wav', 1, 't', 'x'), (2, 'locked/f.wav', 1, 't', 'x')");
  log::Capture capture;
  auto deleted = clear_recording_audio(c.get(), dir / "recordings", {{1, "gone.wav"}, {2, "locked/f.wav"}});
  chmod((dir / "recordings" / "locked").c_str(), 0700);
  ASSERT_TRUE(deleted.has_value());
  EXPECT_EQ(*deleted, geteuid() == 0 ? 1u : 0u);
  EXPECT_TRUE(cleared(1));
  EXPECT_TRUE(cleared(2));
  if (geteuid() != 0) {  // root deletes through any mode
    bool logged = false;
    for (const auto& r : capture.records(kLogTarget)) logged |= r.message.starts_with("Failed to delete WAV file");
    EXPECT_TRUE(logged);
  }
}

TEST_F(Writes, ToggleAndDelete) {
  const auto entry = save("vireth-t.wav");
  write_file(dir / "recordings" / "vireth-t.wav");
  sink->clear();
  ASSERT_TRUE(manager->toggle_saved_status(entry.id).has_value());
  EXPECT_EQ(scalar("SELECT saved FROM transcription_history"), 1);
  ASSERT_TRUE(manager->toggle_saved_status(entry.id).has_value());
  EXPECT_EQ(scalar("SELECT saved FROM transcription_history"), 0);
  auto missing = manager->toggle_saved_status(999);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "Query returned no rows");
  ASSERT_TRUE(manager->delete_entry(entry.id).has_value());
  EXPECT_FALSE(std::filesystem::exists(dir / "recordings" / "vireth-t.wav"));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM transcription_history"), 0);
  ASSERT_TRUE(manager->delete_entry(12345).has_value());  // no row: still a notice
  const auto events = sink->named("history-update-payload");
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].payload.dump(), R"({"action":"toggled","id":)" + std::to_string(entry.id) + "}");
  EXPECT_EQ(events[2].payload.dump(), R"({"action":"deleted","id":)" + std::to_string(entry.id) + "}");
  EXPECT_EQ(events[3].payload.dump(), R"({"action":"deleted","id":12345})");
}

TEST_F(Writes, UpdateTranscriptionRefreshesADictationsStatistics) {
  const auto entry = save("vireth-u.wav", "a b");
  sink->clear();
  auto updated = manager->update_transcription(entry.id, "a b", std::string("one two three four"), std::string("p"),
                                               std::string("mode"));
  ASSERT_TRUE(updated.has_value()) << updated.error();
  EXPECT_EQ(updated->post_process_prompt_id, "mode");
  EXPECT_EQ(scalar("SELECT word_count FROM dictation_stats_log"), 4);
  EXPECT_EQ(scalar("SELECT duration_ms FROM dictation_stats_log"), 1000);  // times stay
  EXPECT_EQ(sink->named("history-update-payload").at(0).payload["action"], "updated");
  auto missing = manager->update_transcription(777, "x", std::nullopt, std::nullopt, std::nullopt);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "History entry 777 not found");
}

TEST_F(Writes, DictionaryChangesAndSavedMarkers) {
  const auto entry = save("vireth-d.wav");
  ASSERT_TRUE(set_dictionary_changes(dir / "history.db", entry.id, {{3, "hear", "here", true}, {4, "a\"b", "c", false}})
                  .has_value());
  auto c = db();
  auto stmt = Statement::prepare(c.get(), "SELECT dictionary_changes FROM transcription_history");
  ASSERT_TRUE(stmt.has_value() && stmt->step().value());
  EXPECT_EQ(*stmt->text("dictionary_changes"),
            R"([{"entry_id":3,"heard":"hear","wrote":"here","fuzzy":true},{"entry_id":4,"heard":"a\"b","wrote":"c","fuzzy":false}])");
  stmt->reset();
  ASSERT_TRUE(set_dictionary_changes(dir / "history.db", entry.id, {}).has_value());
  EXPECT_EQ(scalar("SELECT dictionary_changes IS NULL FROM transcription_history"), 1);
  EXPECT_TRUE(set_dictionary_changes(dir / "history.db", 999, {{1, "a", "b", false}}).has_value());

  write_file(dir / "recovery" / "session_abc.saved", "vireth-d.wav");
  log::Capture capture;
  remove_saved_marker(dir / "recovery", "abc");
  remove_saved_marker(dir / "recovery", "none");
  EXPECT_FALSE(std::filesystem::exists(dir / "recovery" / "session_abc.saved"));
  EXPECT_TRUE(capture.records(kLogTarget).empty());
}

}  // namespace
}  // namespace vireth::history::testing
