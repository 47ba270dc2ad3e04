// The judgement of a history database History cannot use, and keeping it aside: the tables are
// judged against the file's own version (an older sound file is not damaged), a link to a file is
// a file, and a file kept aside never replaces another one and takes its journal along.
#include <gtest/gtest.h>

#include <fstream>

#include "core/private_files/private_files.h"
#include "history/history_manager/damaged_database.h"
#include "history/history_manager/schema.h"
#include "test_support.h"

namespace vireth::history::testing {
namespace {

namespace fs = std::filesystem;

class DamagedDatabase : public HistoryFixture {
 protected:
  fs::path database() const { return dir / "history.db"; }
  // A database made by the first `version` steps, then `change` run on it.
  void make_at(int version, const std::string& change = "") {
    auto c = db();
    for (int i = 0; i < version; ++i) ASSERT_TRUE(execute_batch(c.get(), migration_steps()[i]).has_value());
    ASSERT_TRUE(write_user_version(c.get(), version).has_value());
    if (!change.empty()) ASSERT_TRUE(execute_batch(c.get(), change).has_value());
  }
};

TEST_F(DamagedDatabase, TablesAreJudgedAgainstTheFilesOwnVersion) {
  struct Case {
    const char* what;
    int version;
    std::string change;
    std::optional<std::string> wrong;
  };
  const std::vector<Case> cases = {
      {"a sound file at the latest version", kSchemaVersion, "", std::nullopt},
      {"a sound older file, before the columns of later steps", 12, "", std::nullopt},
      {"an older file without a column of its own version", 12,
       "ALTER TABLE transcription_history DROP COLUMN audio_cleared_at",
       "history.db holds tables that are not History's (its table transcription_history has no column audio_cleared_at)"},
      {"a file without a table of its version", kSchemaVersion, "DROP TABLE streak_meta",
       "history.db holds tables that are not History's (it has no table streak_meta)"},
      {"tables of a newer build (left to it)", kSchemaVersion, "PRAGMA user_version = 21; DROP TABLE streak_meta", std::nullopt},
      {"an empty file of no version", 0, "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(database());
    make_at(c.version, c.change);
    EXPECT_EQ(wrong_tables(database()), c.wrong);
    EXPECT_EQ(damage_of(database()), c.wrong) << "a sound file passes SQLite's check";
  }
}

TEST_F(DamagedDatabase, ALinkToAFileIsAFileAndALinkToNothingIsNot) {
  make_at(kSchemaVersion);
  const auto real = dir / "elsewhere.db";
  fs::rename(database(), real);
  fs::create_symlink(real, database());
  EXPECT_EQ(not_a_database_file(database()), std::nullopt);
  fs::remove(real);
  EXPECT_EQ(not_a_database_file(database()), "history.db is a link that leads nowhere");
  fs::remove(database());
  EXPECT_EQ(not_a_database_file(database()), std::nullopt) << "a missing file is made afresh";
}

TEST_F(DamagedDatabase, KeepingAsideReplacesNothingAndTakesTheJournalAlong) {
  const auto write = [](const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; };
  write(database(), "first");
  write(dir / "history.db-journal", "its journal");
  const auto first = keep_aside(database(), 1700000000);
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(first->filename(), "history.db.damaged-1700000000");
  EXPECT_FALSE(fs::exists(dir / "history.db-journal")) << "a fresh file would take it for its own";
  EXPECT_EQ(files::read_file_text(dir / "history.db.damaged-1700000000-journal"), "its journal");

  write(database(), "second");  // in the same second
  const auto second = keep_aside(database(), 1700000000);
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(second->filename(), "history.db.damaged-1700000000-2");
  EXPECT_EQ(files::read_file_text(*first), "first");
  EXPECT_EQ(files::read_file_text(*second), "second");
  EXPECT_FALSE(fs::exists(database()));
}

}  // namespace
}  // namespace vireth::history::testing
