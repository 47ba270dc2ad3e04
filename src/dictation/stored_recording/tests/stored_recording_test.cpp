// Retrying a history entry and transcribing a crash recovery through the real manager on an
// espeak-ng recording: the load started on demand, the progress events under their keys, the
// texts stored, the clipboard, the work activity, and an engine failure handed to the fallback.
#include "audio/audio_toolkit/wav.h"
#include "history/history_manager/recovery_sessions.h"
#include "history/history_manager/retry.h"
#include "history/history_manager/sql.h"
#include "dictation/stored_recording/stored_recording.h"
#include "transcription/transcription_manager/tests/fixture.h"
#include "platform/sim_desktop.h"

namespace vireth::transcription {
namespace {

using testing::TranscriptionEnv;
namespace fs = std::filesystem;

constexpr const char* kSession = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string kStoredSaid = "please send the report on friday";

struct StoredEnv : TranscriptionEnv {
  std::string id = add_model("tiny");
  history::HistoryManager history{history::HistoryPaths{data / "history.db", data / "recordings", data / "recovery"}, store, bus};
  std::shared_ptr<platform::SimDesktop> desktop = std::make_shared<platform::SimDesktop>();
  std::unique_ptr<platform::Pasteboard> pasteboard = platform::sim_pasteboard_service(desktop);
  history::MissingPostProcessing post_processing;
  std::vector<std::string> failures;
  std::optional<ManagerStoredTranscription> service;

  StoredEnv() {
    update([&](settings::AppSettings& s) { s.selected_model = id; });
    make();
    fs::create_directories(history.paths().recordings);
    fs::create_directories(history.paths().recovery);
    EXPECT_TRUE(history.init_database().has_value());
    StoredRecordingServices services{&rt, &post_processing, pasteboard.get(),
                                     [this](const std::string& e) { failures.push_back(e); }};
    service.emplace(*manager, services);
  }
  void add_entry(std::int64_t row, const std::string& file) {
    auto db = history::open_connection(history.paths().database);
    ASSERT_TRUE(db.has_value());
    ASSERT_TRUE(history::execute_batch(db->get(), "INSERT INTO transcription_history (id, file_name, timestamp, title, transcription_text) "
                                   "VALUES (" + std::to_string(row) + ", '" + file + "', 1, 't', 'old')")
                    .has_value());
  }
  // "key percent" of every progress event.
  std::vector<std::string> progress() const {
    std::vector<std::string> out;
    for (const auto& e : events->named("decode-progress"))
      out.push_back(e.payload["key"].get<std::string>() + " " + std::to_string(e.payload["percent"].get<std::uint64_t>()));
    return out;
  }
  // The seeded fixture model may hear nothing in speech; only the trained one must hear words.
  bool seeded_model_heard_nothing(const std::string& error, const std::string& no_speech) const {
    return testing::trained_model().empty() && error == no_speech;
  }
  bool heard(const std::string& text) const { return testing::trained_model().empty() || text.find("report") != std::string::npos; }
};

TEST(StoredRecording, RetryLoadsTheModelTranscribesAndStoresTheNewText) {
  StoredEnv env;
  env.speak(kStoredSaid, env.history.paths().recordings / "spoken.wav");
  env.add_entry(42, "spoken.wav");
  ASSERT_FALSE(env.manager->current_model());  // the retry starts the load itself
  const auto retried = history::retry_history_entry_transcription(env.history, *env.service, 42);
  EXPECT_EQ(env.manager->current_model(), env.id);
  ASSERT_FALSE(env.progress().empty());
  EXPECT_EQ(env.progress().front(), "retry:42 0");
  EXPECT_EQ(env.progress().back(), "retry:42 100");
  EXPECT_EQ(env.service->work_in_flight(), 0);
  EXPECT_TRUE(env.failures.empty());
  if (!retried && env.seeded_model_heard_nothing(retried.error(), "Recording contains no speech")) return;
  ASSERT_TRUE(retried.has_value()) << retried.error();
  const auto entry = history::read_history_entry(env.history.paths().database, 42).value().value();
  EXPECT_NE(entry.transcription_text, "old");
  EXPECT_TRUE(env.heard(entry.transcription_text)) << entry.transcription_text;
  const auto updates = env.events->named("history-update-payload");
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].payload["action"], "updated");
  EXPECT_EQ(env.service->work_in_flight(), 0);
  EXPECT_TRUE(env.failures.empty());
}

TEST(StoredRecording, RecoveryTranscribesCopiesAndMovesTheRecording) {
  StoredEnv env;
  const auto wav = env.history.paths().recovery / (std::string("session_") + kSession + ".wav");
  env.speak(kStoredSaid, wav);
  const std::string as_passed = "0F8FAD5BD9CB469FA16570867728950E";
  const auto entry = history::transcribe_recovered_session(env.history, *env.service, as_passed);
  ASSERT_FALSE(env.progress().empty());
  EXPECT_EQ(env.progress().front(), "recovery:" + as_passed + " 0");
  EXPECT_EQ(env.progress().back(), "recovery:" + as_passed + " 100");
  EXPECT_EQ(env.service->work_in_flight(), 0);
  if (!entry && env.seeded_model_heard_nothing(entry.error(), "Recovery recording contains no speech")) {
    EXPECT_TRUE(std::filesystem::exists(wav));  // kept for the next attempt
    return;
  }
  ASSERT_TRUE(entry.has_value()) << entry.error();
  EXPECT_TRUE(entry->is_recovered);
  EXPECT_TRUE(env.heard(entry->transcription_text)) << entry->transcription_text;
  const auto clip = env.pasteboard->items().value();
  ASSERT_EQ(clip.size(), 1u);
  EXPECT_EQ(clip[0].entries.at(0), (platform::PasteboardEntry{platform::kPlainTextType, entry->transcription_text}));
  EXPECT_EQ(env.progress().front(), "recovery:" + as_passed + " 0");
  EXPECT_EQ(env.progress().back(), "recovery:" + as_passed + " 100");
  EXPECT_FALSE(std::filesystem::exists(wav));
  EXPECT_TRUE(std::filesystem::exists(env.history.paths().recordings / entry->file_name));
  EXPECT_EQ(env.service->work_in_flight(), 0);
}

TEST(StoredRecording, AnEngineFailureGoesToTheFallbackAndLeavesTheEntry) {
  StoredEnv env;
  env.update([](settings::AppSettings& s) { s.selected_model = "gone"; });  // nothing can load
  env.speak(kStoredSaid, env.history.paths().recordings / "spoken.wav");
  env.add_entry(3, "spoken.wav");
  const auto retried = history::retry_history_entry_transcription(env.history, *env.service, 3);
  ASSERT_FALSE(retried.has_value());
  EXPECT_EQ(retried.error(), "Model is not loaded for transcription.");
  EXPECT_EQ(env.failures, std::vector<std::string>{"Model is not loaded for transcription."});
  EXPECT_EQ(history::read_history_entry(env.history.paths().database, 3).value()->transcription_text, "old");
  EXPECT_TRUE(env.progress().empty());
  EXPECT_EQ(env.service->work_in_flight(), 0);
}

TEST(StoredRecording, SilenceContainsNoSpeech) {
  StoredEnv env;
  if (testing::trained_model().empty()) VIRETH_SKIP_OR_FAIL_IN_CI("needs the trained model (a seeded one hears words in silence)");
  ASSERT_TRUE(audio::save_wav_file(env.history.paths().recordings / "quiet.wav", std::vector<float>(32000, 0.0f)).has_value());
  env.add_entry(5, "quiet.wav");
  EXPECT_EQ(history::retry_history_entry_transcription(env.history, *env.service, 5).error(), "Recording contains no speech");
  EXPECT_EQ(env.service->work_in_flight(), 0);
}

}  // namespace
}  // namespace vireth::transcription
