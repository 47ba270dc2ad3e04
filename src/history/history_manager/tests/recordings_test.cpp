// The recordings folder as the pages see it: confined names, existing files, stored lengths,
// the footprint; and the exported descriptions of the history records.
#include <gtest/gtest.h>

#include <unistd.h>

#include "core/logging/log.h"
#include "history/history_manager/local_time.h"
#include "history/history_manager/log_target.h"
#include "history/history_manager/recordings.h"
#include "test_support.h"

namespace vireth::history::testing {
namespace {

class Recordings : public HistoryFixture {
 protected:
  std::filesystem::path rec() const { return dir / "recordings"; }
};

TEST_F(Recordings, NamesFromThePagesStayInTheFolder) {
  write_file(rec() / "a.wav");
  write_file(dir / "secret.txt");
  std::filesystem::create_symlink(dir / "secret.txt", rec() / "out.wav");
  std::filesystem::create_symlink(rec() / "a.wav", rec() / "in.wav");
  for (const char* bad : {"", ".", "..", "../secret.txt", "sub/a.wav", "a\\b.wav", "/etc/passwd", "out.wav"}) {
    EXPECT_FALSE(confined_recording_path(rec(), bad).has_value()) << bad;
    EXPECT_FALSE(audio_file_path(rec(), bad).has_value()) << bad;
  }
  EXPECT_FALSE(confined_recording_path(rec(), std::string_view("a\0b", 3)).has_value());
  EXPECT_EQ(*audio_file_path(rec(), "missing.wav"), (rec() / "missing.wav").string());
  EXPECT_TRUE(confined_recording_path(rec(), "in.wav").has_value());
  EXPECT_EQ(audio_file_path(rec(), "x\xff.wav").error(), "Invalid file path");
  EXPECT_FALSE(existing_audio_files(rec(), {"a.wav", "../secret.txt"}).has_value());
}

TEST_F(Recordings, ExistingFilesKeepOrderAndRepeatsWithinTheCap) {
  write_file(rec() / "a.wav");
  write_file(rec() / "b.wav");
  EXPECT_EQ(*existing_audio_files(rec(), {"b.wav", "gone.wav", "a.wav", "b.wav"}),
            (std::vector<std::string>{"b.wav", "a.wav", "b.wav"}));
  std::vector<std::string> names(200, "a.wav");
  EXPECT_EQ(existing_audio_files(rec(), names)->size(), 200u);
  names.push_back("a.wav");
  EXPECT_EQ(existing_audio_files(rec(), names).error(), "Too many file names: 201 (max 200)");
}

TEST_F(Recordings, StoredLengthsInRequestOrder) {
  ASSERT_TRUE(manager->init_database().has_value());
  exec("INSERT INTO dictation_stats_log (history_entry_id, timestamp, word_count, duration_ms) VALUES "
       "(1, 1, 1, 1500), (2, 1, 1, NULL), (3, 1, 1, 700)");
  auto lengths = stored_recording_lengths(dir / "history.db", {3, 2, 9, 1});
  ASSERT_TRUE(lengths.has_value()) << lengths.error();
  ASSERT_EQ(lengths->size(), 2u);
  EXPECT_EQ(to_json((*lengths)[0]).dump(), R"({"id":3,"duration_ms":700})");
  EXPECT_EQ((*lengths)[1].id, 1);
  EXPECT_EQ(stored_recording_lengths(dir / "history.db", std::vector<std::int64_t>(201, 1)).error(),
            "Too many ids: 201 (max 200)");
}

TEST_F(Recordings, FootprintCountsTopLevelRegularFiles) {
  EXPECT_EQ(to_json(*recordings_footprint(dir / "nowhere", unix_now())).dump(),
            R"({"total_bytes":0,"file_count":0,"bytes_last_30_days":0})");
  const auto now = unix_now();
  write_file(rec() / "new.wav", std::string(100, 'x'));
  write_file(rec() / "edge.wav", std::string(10, 'x'));
  write_file(rec() / "old.wav", std::string(1000, 'x'));
  const auto at = [](std::int64_t seconds) {
    return std::filesystem::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(seconds)));
  };
  std::filesystem::last_write_time(rec() / "edge.wav", at(now - 2592000));
  std::filesystem::last_write_time(rec() / "old.wav", at(now - 2592001));
  std::filesystem::create_directories(rec() / "sub");
  write_file(rec() / "sub" / "inner.wav", std::string(5000, 'x'));
  std::filesystem::create_symlink(rec() / "old.wav", rec() / "link.wav");
  log::Capture capture;
  auto f = recordings_footprint(rec(), now);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->total_bytes, 1110u);
  EXPECT_EQ(f->file_count, 3u);
  EXPECT_EQ(f->bytes_last_30_days, 110u);  // a file exactly at the cut-off counts as recent
  EXPECT_EQ(capture.records(kCommandsLogTarget).size(), 1u);
}

TEST(RecordTypes, DescriptionsCarryTheFieldsInOrder) {
  commands::TypeMap map;
  describe_paginated_history(map);
  describe_history_update_payload(map);
  describe_stored_recording_length(map);
  describe_recordings_footprint(map);
  describe_recovery_session(map);
  describe_dictation_stats(map);
  describe_weekly_recap_stats(map);
  const auto& entry = std::get<commands::RecordShape>(map.at(commands::type_key("HistoryEntry"))->shape);
  ASSERT_EQ(entry.fields.size(), 20u);
  std::string columns;
  for (const auto& f : entry.fields) columns += (columns.empty() ? "" : ", ") + f.name;
  EXPECT_EQ(columns, HISTORY_ENTRY_COLUMNS);
  EXPECT_EQ(entry.fields[11].doc,
            " When retention cleared this entry's WAV. NULL means it never did -- see\n the migration comment; absent "
            "audio with a NULL here has an unknown cause.");
  EXPECT_EQ(map.size(), 8u);
  const auto& footprint = *map.at(commands::type_key("RecordingsFootprint"));
  EXPECT_EQ(footprint.doc, " How much disk the recordings Vireth manages are using, and how fast that is\n growing.");
}

TEST(RecordJson, AbsentValuesAreNullAndDeletionsCarryOnlyTheId) {
  HistoryEntry e;
  e.id = 5;
  const auto j = to_json(e);
  for (const char* key : {"post_processed_text", "before_voice_edit", "origin", "request", "thread", "subject",
                          "audio_cleared_at"}) {
    ASSERT_TRUE(j.contains(key));
    EXPECT_TRUE(j[key].is_null()) << key;
  }
  EXPECT_EQ(to_json(HistoryUpdatePayload{HistoryUpdatePayload::Deleted{42}}).dump(), R"({"action":"deleted","id":42})");
  EXPECT_EQ(to_json(HistoryUpdatePayload{HistoryUpdatePayload::Updated{e}}).begin().value(), "updated");
}

}  // namespace
}  // namespace vireth::history::testing
