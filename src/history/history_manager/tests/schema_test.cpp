// Start-up of the history database: fresh files, every older schema step, the legacy tracking
// conversion, backups and their pruning, failed and refused migrations, and the backfill.
#include <gtest/gtest.h>

#include <thread>

#include "core/logging/log.h"
#include "history/history_manager/backups.h"
#include "history/history_manager/log_target.h"
#include "history/history_manager/schema.h"
#include "test_support.h"

namespace vireth::history::testing {
namespace {

class Schema : public HistoryFixture {
 protected:
  // A database made by the first `version` steps, with user_version set as given.
  void make_at(int version, std::optional<int> user_version = std::nullopt) {
    auto c = db();
    for (int i = 0; i < version; ++i) ASSERT_TRUE(execute_batch(c.get(), migration_steps()[i]).has_value());
    ASSERT_TRUE(write_user_version(c.get(), user_version.value_or(version)).has_value());
  }
  std::vector<std::filesystem::path> backups() const {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      if (e.path().extension() == ".bak") out.push_back(e.path().filename());
    }
    return out;
  }
};

TEST_F(Schema, FreshFileIsCreatedAtTheLatestVersionWithoutBackup) {
  log::Capture capture;
  ASSERT_TRUE(manager->init_database().has_value());
  EXPECT_EQ(scalar("PRAGMA user_version"), 20);
  EXPECT_TRUE(backups().empty());
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "Database migrated from version 0 to 20"));
  EXPECT_EQ(std::filesystem::status(dir / "history.db").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM pragma_table_info('transcription_history')"), 21);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM pragma_table_info('dictation_stats_log')"), 10);
}

TEST_F(Schema, EveryOlderStepMigratesToTheFreshSchemaWithABackup) {
  const auto fresh = fresh_schema();
  for (int version = 1; version <= 20; ++version) {
    SCOPED_TRACE(version);
    std::filesystem::remove(dir / "history.db");
    for (const auto& b : backups()) std::filesystem::remove(dir / b);
    make_at(version);
    exec("INSERT INTO transcription_history (file_name, timestamp, title, transcription_text) "
         "VALUES ('vireth-1.wav', 100, 't', 'one two')");
    log::Capture capture;
    ASSERT_TRUE(manager->init_database().has_value());
    EXPECT_EQ(schema(), fresh);
    EXPECT_EQ(scalar("PRAGMA user_version"), 20);
    EXPECT_EQ(backups().size(), version < 20 ? 1u : 0u);
    if (version < 20) {
      EXPECT_TRUE(backups()[0].string().starts_with("history.db.before-v" + std::to_string(version) + "-"));
    } else {
      EXPECT_TRUE(capture.contains(log::Level::debug, kLogTarget, "Database already at latest version 20"));
    }
    if (version >= 6) {
      EXPECT_EQ(scalar("SELECT word_count FROM dictation_stats_log"), 2);  // backfilled
    }
  }
}

TEST_F(Schema, LegacyTrackingIsConverted) {
  struct Case {
    int applied;
    int user_version;
    int legacy_max;
    const char* backup_prefix;
  };
  const auto fresh = fresh_schema();
  for (const Case c : {Case{4, 0, 4, "history.db.before-v0-"}, Case{3, 3, 9, "history.db.before-v3-"}}) {
    SCOPED_TRACE(c.applied);
    std::filesystem::remove(dir / "history.db");
    for (const auto& b : backups()) std::filesystem::remove(dir / b);
    make_at(c.applied, c.user_version);
    exec("CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY, description TEXT, success BOOLEAN NOT NULL)");
    for (int v = 1; v <= c.legacy_max; ++v) {
      exec("INSERT INTO schema_migrations VALUES (" + std::to_string(v) + ", 'step', 1)");
    }
    exec("INSERT INTO schema_migrations VALUES (99, 'failed', 0)");
    log::Capture capture;
    ASSERT_TRUE(manager->init_database().has_value());
    ASSERT_EQ(backups().size(), 1u);
    EXPECT_TRUE(backups()[0].string().starts_with(c.backup_prefix));
    EXPECT_EQ(capture.contains(log::Level::info, kLogTarget, "Migration tracking converted: user_version set to 4"),
              c.user_version == 0);
    EXPECT_EQ(scalar("PRAGMA user_version"), 20);
    auto s = schema();
    std::erase_if(s, [](const std::string& row) { return row.find("schema_migrations") != std::string::npos; });
    EXPECT_EQ(s, fresh);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM schema_migrations"), c.legacy_max + 1);  // the table stays
  }
}

TEST_F(Schema, KeepsTheThreeNewestMigrationBackups) {
  make_at(12);
  const auto now = std::filesystem::file_time_type::clock::now();
  for (int i = 0; i < 4; ++i) {
    const auto p = dir / ("history.db.before-v" + std::to_string(i) + "-" + std::to_string(i) + ".bak");
    write_file(p);
    std::filesystem::last_write_time(p, now - std::chrono::hours(10 - i));
  }
  write_file(dir / "history.db.before-renames-1.bak");
  std::filesystem::last_write_time(dir / "history.db.before-renames-1.bak", now - std::chrono::hours(100));
  ASSERT_TRUE(manager->init_database().has_value());
  auto left = backups();
  std::sort(left.begin(), left.end());
  ASSERT_EQ(left.size(), 4u);
  EXPECT_EQ(left[0], "history.db.before-renames-1.bak");  // never pruned
  EXPECT_TRUE(left[1].string().starts_with("history.db.before-v12-"));
  EXPECT_EQ(left[2], "history.db.before-v2-2.bak");
  EXPECT_EQ(left[3], "history.db.before-v3-3.bak");
}

TEST_F(Schema, AFailedStepPutsTheBackupBackAndTheStartContinues) {
  make_at(12);
  // A column that step 14 adds already exists, so step 14 fails after 13 ran.
  exec("ALTER TABLE transcription_history ADD COLUMN closed_by_user BOOLEAN NOT NULL DEFAULT 0");
  exec("INSERT INTO transcription_history (file_name, timestamp, title, transcription_text) VALUES ('a', 1, 't', 'x')");
  const auto before = schema();
  log::Capture capture;
  ASSERT_TRUE(manager->init_database().has_value());
  EXPECT_EQ(scalar("PRAGMA user_version"), 12);
  EXPECT_EQ(schema(), before);
  EXPECT_FALSE(std::filesystem::exists(dir / "history.db-journal"));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM dictation_stats_log"), 0);  // no backfill on such a start
  bool logged = false;
  for (const auto& r : capture.records(kLogTarget)) {
    logged |= r.level == log::Level::error &&
              r.message.starts_with("Database migration from version 12 to 20 failed (duplicate column name");
  }
  EXPECT_TRUE(logged);
}

TEST_F(Schema, AFileAheadOfTheKnownStepsIsLeftUnchanged) {
  make_at(20, 21);
  log::Capture capture;
  ASSERT_TRUE(manager->init_database().has_value());
  EXPECT_EQ(scalar("PRAGMA user_version"), 21);
  EXPECT_TRUE(backups().empty());
  bool logged = false;
  for (const auto& r : capture.records(kLogTarget)) logged |= r.level == log::Level::error;
  EXPECT_TRUE(logged);
}

TEST_F(Schema, BackfillTakesOnlyCountedRowsWithoutAStatisticsRow) {
  make_at(20);
  exec("INSERT INTO transcription_history (id, file_name, timestamp, title, transcription_text, post_processed_text, origin)"
       " VALUES (1, 'a', 10, 't', 'one two three', 'one two', NULL), (2, 'b', 11, 't', '', NULL, NULL),"
       " (3, 'c', 12, 't', 'x y', NULL, 'answer'), (4, 'd', 13, 't', 'a b c d', NULL, NULL);"
       "INSERT INTO dictation_stats_log (history_entry_id, timestamp, word_count) VALUES (4, 13, 99);");
  ASSERT_TRUE(manager->init_database().has_value());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM dictation_stats_log"), 2);
  EXPECT_EQ(scalar("SELECT word_count FROM dictation_stats_log WHERE history_entry_id = 1"), 2);
  EXPECT_EQ(scalar("SELECT word_count FROM dictation_stats_log WHERE history_entry_id = 4"), 99);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM dictation_stats_log WHERE duration_ms IS NOT NULL"), 0);
}

}  // namespace
}  // namespace vireth::history::testing
