// Renaming of legacy-named recordings at launch, on fixture rows and files.
#include <gtest/gtest.h>

#include "core/logging/log.h"
#include "history/history_manager/legacy_renames.h"
#include "history/history_manager/log_target.h"
#include "test_support.h"

namespace vireth::history::testing {
namespace {

TEST(LegacyName, OnlyTheExactPrefixAndAPlainWavName) {
  EXPECT_EQ(legacy_recording_new_name("velto-123.wav"), "vireth-123.wav");
  EXPECT_EQ(legacy_recording_new_name("velto-.wav"), "vireth-.wav");
  for (const char* name : {"Velto-1.wav", "velto-1.WAV", "velto-a/b.wav", "velto-a\\b.wav", "velto-1.wav.bak",
                           "vireth-1.wav", "velto-wav"}) {
    EXPECT_FALSE(legacy_recording_new_name(name).has_value()) << name;
  }
}

class Renames : public HistoryFixture {
 protected:
  void row(const std::string& name) {
    exec("INSERT INTO transcription_history (file_name, timestamp, title, transcription_text) VALUES ('" + name +
         "', 1, 't', '')");
  }
  bool file(const std::string& name) const { return std::filesystem::exists(dir / "recordings" / name); }
  std::int64_t rows_named(const std::string& name) const {
    return scalar("SELECT COUNT(*) FROM transcription_history WHERE file_name = '" + name + "'");
  }
  std::size_t rename_backups() const {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      n += e.path().filename().string().starts_with("history.db.before-renames-");
    }
    return n;
  }
};

TEST_F(Renames, NothingLegacyMeansNoBackupAndNoLine) {
  ASSERT_TRUE(manager->init_database().has_value());
  row("vireth-1.wav");
  log::Capture capture;
  ASSERT_TRUE(manager->init_database().has_value());
  EXPECT_EQ(rename_backups(), 0u);
  for (const auto& r : capture.records(kLogTarget)) EXPECT_FALSE(r.message.starts_with("Old recordings"));
}

TEST_F(Renames, RenamesRowsAndFilesAndLeavesClashes) {
  ASSERT_TRUE(manager->init_database().has_value());
  const auto rec = dir / "recordings";
  row("velto-a.wav");  // file present: renamed with its row
  write_file(rec / "velto-a.wav");
  row("velto-gone.wav");  // no file (cleared by retention): row renamed only
  row("velto-two.wav");   // two rows, one file
  row("velto-two.wav");
  write_file(rec / "velto-two.wav");
  row("velto-used.wav");  // the new name belongs to another row: left
  row("vireth-used.wav");
  row("velto-both.wav");  // both files exist: left
  write_file(rec / "velto-both.wav");
  write_file(rec / "vireth-both.wav");
  row("Velto-case.wav");  // other letter case: never renamed
  write_file(rec / "velto-orphan.wav");  // no row: file renamed
  write_file(rec / "velto-orphan2.wav");  // no row, new name exists: left
  write_file(rec / "vireth-orphan2.wav");
  log::Capture capture;
  ASSERT_TRUE(manager->init_database().has_value());
  EXPECT_EQ(rows_named("vireth-a.wav"), 1);
  EXPECT_TRUE(file("vireth-a.wav"));
  EXPECT_FALSE(file("velto-a.wav"));
  EXPECT_EQ(rows_named("vireth-gone.wav"), 1);
  EXPECT_EQ(rows_named("vireth-two.wav"), 2);
  EXPECT_TRUE(file("vireth-two.wav"));
  EXPECT_EQ(rows_named("velto-used.wav"), 1);
  EXPECT_EQ(rows_named("velto-both.wav"), 1);
  EXPECT_TRUE(file("velto-both.wav"));
  EXPECT_EQ(rows_named("Velto-case.wav"), 1);
  EXPECT_TRUE(file("vireth-orphan.wav"));
  EXPECT_TRUE(file("velto-orphan2.wav"));
  EXPECT_EQ(rename_backups(), 1u);
  // rows: a, gone, two×2 = 4; files: a, two, orphan = 3; left: used, both, orphan2 = 3.
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "Old recordings renamed: 4 rows, 3 files (3 left: name taken)"));
  // The next launch finds only the clashes again.
  capture.clear();
  ASSERT_TRUE(manager->init_database().has_value());
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "Old recordings renamed: 0 rows, 0 files (3 left: name taken)"));
  EXPECT_EQ(rename_backups(), 1u);
}

TEST_F(Renames, AnOrphanAloneTakesNoBackup) {
  ASSERT_TRUE(manager->init_database().has_value());
  write_file(dir / "recordings" / "velto-x.wav");
  ASSERT_TRUE(manager->init_database().has_value());
  EXPECT_TRUE(file("vireth-x.wav"));
  EXPECT_EQ(rename_backups(), 0u);
}

}  // namespace
}  // namespace vireth::history::testing
