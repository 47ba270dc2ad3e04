// Recovery files and sessions, and the history side of a retry, with the transcription stand-in.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <set>

#include "audio/audio_toolkit/live_sessions.h"
#include "audio/audio_toolkit/wav.h"
#include "core/logging/log.h"
#include "history/history_manager/log_target.h"
#include "history/history_manager/recovery_files.h"
#include "history/history_manager/recovery_sessions.h"
#include "history/history_manager/retry.h"
#include "test_support.h"

namespace vireth::history::testing {
namespace {

constexpr const char* kId = "0f8fad5b-d9cb-469f-a165-70867728950e";

class Recovery : public HistoryFixture {
 protected:
  void SetUp() override { ASSERT_TRUE(manager->init_database().has_value()); }
  void wav(const std::filesystem::path& path, std::size_t samples) {
    ASSERT_TRUE(audio::save_wav_file(path, std::vector<float>(samples, 0.25f)).has_value());
  }
  std::filesystem::path rec() const { return dir / "recovery"; }
  MissingTranscriptionManager transcription;
};

TEST(SessionUuid, AcceptsTheUsualFormsInEitherCase) {
  for (const char* form : {"0f8fad5b-d9cb-469f-a165-70867728950e", "0F8FAD5B-D9CB-469F-A165-70867728950E",
                           "0f8fad5bd9cb469fa16570867728950e", "{0f8fad5b-d9cb-469f-a165-70867728950e}",
                           "urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e"}) {
    EXPECT_EQ(parse_session_uuid(form).value_or("?"), kId) << form;
  }
  for (const char* bad : {"", "abc", "0f8fad5b-d9cb-469f-a165-70867728950", "0f8fad5b-d9cb-469f-a165_70867728950e",
                          "gf8fad5bd9cb469fa16570867728950e", "../../etc/passwd-aaaaaaaaaaaaaaaaaaaa"}) {
    EXPECT_FALSE(parse_session_uuid(bad).has_value()) << bad;
  }
}

TEST_F(Recovery, ListingTakesFittingNamesNewestFirst) {
  log::Capture capture;
  std::filesystem::remove_all(rec());
  EXPECT_TRUE(list_recovery_sessions(*manager).empty());
  EXPECT_EQ(capture.records(kLogTarget).size(), 1u);
  std::filesystem::create_directories(rec());
  for (const char* name : {"session_.wav", "session_b.wav", "session_a.wav", "session_x.WAV", "Session_y.wav",
                           "session_z.wav.part", "session_q.saved"}) {
    write_file(rec() / name, "x");
  }
  std::filesystem::create_directories(rec() / "session_dir.wav");
  std::filesystem::create_symlink(dir / "nowhere", rec() / "session_link.wav");
  write_file(rec() / "session_empty.wav", "");  // a full disk left nothing in it
  const auto base = std::filesystem::file_time_type::clock::now();
  std::filesystem::last_write_time(rec() / "session_.wav", base - std::chrono::hours(5));
  std::filesystem::last_write_time(rec() / "session_a.wav", base + std::chrono::hours(1));
  auto files = list_recovery_files(rec());
  std::vector<std::string> ids;
  for (const auto& f : files) ids.push_back(f.session_id);
  ASSERT_EQ(ids.size(), 5u);
  EXPECT_EQ(ids.front(), "a");
  EXPECT_EQ(ids.back(), "");
  EXPECT_EQ(to_json(to_recovery_session(files.front())).begin().key(), "session_id");
}

TEST_F(Recovery, DismissRemovesFileAndMarker) {
  write_file(rec() / (std::string("session_") + kId + ".wav"));
  write_file(rec() / (std::string("session_") + kId + ".saved"), "x.wav");
  ASSERT_TRUE(dismiss_recovered_session(*manager, "0F8FAD5BD9CB469FA16570867728950E").has_value());
  EXPECT_TRUE(std::filesystem::is_empty(rec()));
  EXPECT_TRUE(dismiss_recovered_session(*manager, kId).has_value());  // already gone
  auto bad = dismiss_recovered_session(*manager, "b");
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().starts_with("Invalid recovery session id 'b': "));
}

TEST_F(Recovery, StraySavedMarkersAreRemoved) {
  const std::string kept = std::string("session_") + kId + ".saved";
  write_file(rec() / (std::string("session_") + kId + ".wav"));
  write_file(rec() / kept, "vireth-1.wav");
  for (const char* name : {"session_a.saved", "session_b.saved", "session_.saved"}) write_file(rec() / name, "vireth-2.wav");
  write_file(rec() / "notes.saved", "x");  // not a marker
  remove_stray_saved_markers(rec());
  std::set<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(rec())) left.insert(entry.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{std::string("session_") + kId + ".wav", kept, "notes.saved"}));
  remove_stray_saved_markers(dir / "no such folder");
}

// A recording this process is still making or saving has its recovery file too: it is neither
// listed nor dismissed nor recovered until its dictation has ended.
TEST_F(Recovery, ALiveSessionIsLeftAloneUntilItEnds) {
  const auto live = audio::SessionId::generate();
  const auto live_wav = rec() / ("session_" + live.to_string() + ".wav");
  wav(live_wav, 1600);
  wav(rec() / (std::string("session_") + kId + ".wav"), 1600);
  audio::enter_live_session(live);
  const auto listed = [&] {
    std::vector<std::string> ids;
    for (const auto& s : list_recovery_sessions(*manager)) ids.push_back(s.session_id);
    return ids;
  };
  EXPECT_EQ(listed(), std::vector<std::string>{kId});
  std::string upper = live.to_string();
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const auto& form : {live.to_string(), upper}) {
    auto dismissed = dismiss_recovered_session(*manager, form);
    ASSERT_FALSE(dismissed.has_value()) << form;
    EXPECT_NE(dismissed.error().find("still being made or saved"), std::string::npos) << dismissed.error();
    auto recovered = transcribe_recovered_session(*manager, transcription, form);
    ASSERT_FALSE(recovered.has_value()) << form;
    EXPECT_NE(recovered.error().find("still being made or saved"), std::string::npos) << recovered.error();
    EXPECT_EQ(transcription.work_in_flight(), 0);
  }
  EXPECT_TRUE(std::filesystem::exists(live_wav));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM transcription_history"), 0);

  // Its dictation ended without removing the file: now it is a recording to recover.
  audio::leave_live_session(live);
  EXPECT_EQ(listed().size(), 2u);
  EXPECT_TRUE(dismiss_recovered_session(*manager, live.to_string()).has_value());
  EXPECT_FALSE(std::filesystem::exists(live_wav));
}

TEST_F(Recovery, TheKeptRecordingIsUsedOnlyWhenItIsNotShorter) {
  const std::string wav_name = std::string("session_") + kId + ".wav";
  const std::string marker = std::string("session_") + kId + ".saved";
  wav(rec() / wav_name, 1600);
  struct Case {
    const char* marker_text;
    std::size_t kept_samples;
    bool kept;
  } cases[] = {{" vireth-k.wav\n", 1600, true}, {"vireth-k.wav", 1599, false}, {"../vireth-k.wav", 4000, false},
               {"vireth-k.wav", 0, false},      {nullptr, 4000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kept_samples);
    std::filesystem::remove(rec() / marker);
    if (c.marker_text) write_file(rec() / marker, c.marker_text);
    wav(dir / "recordings" / "vireth-k.wav", c.kept_samples);
    const auto chosen = choose_recovery_audio(*manager, kId);
    EXPECT_EQ(chosen.kept, c.kept);
    EXPECT_EQ(chosen.file_name, c.kept ? "vireth-k.wav" : wav_name);
  }
}

TEST_F(Recovery, FailuresBeforeSavingLeaveTheFilesAndReleaseTheActivity) {
  const auto wav_path = rec() / (std::string("session_") + kId + ".wav");
  log::Capture capture;
  struct Case {
    std::optional<std::size_t> samples;  // none: no file
    const char* message_start;
  } cases[] = {{std::nullopt, "Failed to read recovery file metadata: "},
               {0, "Recovery recording has no audio samples"},
               {1600, "The transcription manager is not available"}};
  for (const auto& c : cases) {
    std::filesystem::remove(wav_path);
    if (c.samples) wav(wav_path, *c.samples);
    auto got = transcribe_recovered_session(*manager, transcription, kId);
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(got.error().starts_with(c.message_start)) << got.error();
    EXPECT_EQ(transcription.work_in_flight(), 0);
    EXPECT_EQ(std::filesystem::exists(wav_path), c.samples.has_value());
  }
  auto invalid = transcribe_recovered_session(*manager, transcription, "nope");
  EXPECT_TRUE(invalid.error().starts_with("Invalid recovery session id 'nope': "));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM transcription_history"), 0);
  bool logged = false;
  for (const auto& r : capture.records(kCommandsLogTarget)) {
    logged |= r.level == log::Level::error && r.message.starts_with("transcribe_recovered_session: ");
  }
  EXPECT_TRUE(logged);
}

TEST_F(Recovery, SavingARecoveredEntry) {
  HistoryEntry e;
  e.file_name = std::string("session_") + kId + ".wav";
  e.timestamp = 1700000000;
  e.transcription_text = "recovered words here";
  e.post_process_requested = true;
  auto saved = manager->save_recovered_entry(e);
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_TRUE(saved->is_recovered);
  EXPECT_FALSE(saved->saved);
  EXPECT_EQ(saved->timestamp, 1700000000);
  EXPECT_EQ(**read_history_entry(dir / "history.db", saved->id), *saved);
  EXPECT_EQ(scalar("SELECT word_count FROM dictation_stats_log"), 3);
  EXPECT_EQ(sink->named("history-update-payload").at(0).payload["entry"]["is_recovered"], true);
}

TEST_F(Recovery, RetryChecksEntryAndAudioBeforeTakingTheActivity) {
  exec("INSERT INTO transcription_history (id, file_name, timestamp, title, transcription_text) VALUES "
       "(1, 'gone.wav', 1, 't', 'x'), (2, 'empty.wav', 1, 't', 'x'), (3, 'ok.wav', 1, 't', 'x')");
  wav(dir / "recordings" / "empty.wav", 0);
  wav(dir / "recordings" / "ok.wav", 1600);
  EXPECT_EQ(retry_history_entry_transcription(*manager, transcription, 9).error(), "History entry 9 not found");
  EXPECT_TRUE(retry_history_entry_transcription(*manager, transcription, 1).error().starts_with("Failed to load audio: "));
  EXPECT_EQ(retry_history_entry_transcription(*manager, transcription, 2).error(), "Recording has no audio samples");
  EXPECT_EQ(retry_history_entry_transcription(*manager, transcription, 3).error(), kNoTranscriptionManager);
  EXPECT_EQ(transcription.work_in_flight(), 0);
  EXPECT_EQ(retry_progress_key(42), "retry:42");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM transcription_history WHERE transcription_text = 'x'"), 3);
}

}  // namespace
}  // namespace vireth::history::testing
