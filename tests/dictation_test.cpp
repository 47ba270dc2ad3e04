// Whole dictations on the simulated computer: speech from the microphone under push-to-talk into
// the focused field by paste and by typing, with its History entry and recording; a quiet
// recording that leaves nothing, also when its task ends after the coordinator; cancels while
// recording and while transcribing; a second press while the first dictation finishes; an ONNX
// engine's text and failure; and the failures the user is told about.
#include "dictation_rig.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <mutex>

#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include "dictation/actions/command_capture.h"
#include "core/history_db/history_db.h"
#include "audio/audio_manager/mic_level.h"

#include "transcription/transcription_manager/tests/scripted_onnx_engine.h"
#include "core/app/overlay_state.h"
#include "core/settings/builtin_modes.h"
#include "audio/engine_abort/self_test_registry.h"
#include "startup/self_test/prewarm.h"

namespace vireth::dictation_testing {
namespace {

// Spoken as sentences: the commands are sentences of their own, and the speaker pauses at each
// full stop (espeak-ng does so only before a capital).
constexpr const char* kSpoken = "Hello world. New paragraph. This is a test. Scratch that. A demo.";

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::size_t recordings_on_disk(Rig& rig) {
  std::error_code ec;
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator(rig.history->paths().recordings, ec))
    if (e.path().extension() == ".wav") ++n;
  return n;
}

struct OutputCase {
  const char* name;
  settings::PasteMethod method;
};

class SpeechReachesTheField : public ::testing::TestWithParam<OutputCase> {};

TEST_P(SpeechReachesTheField, WithTheCleanupRulesAppliedAndKeptInHistory) {
  VIRETH_DICTATION_NEEDS_VAD();
  InstantRig rig;
  rig.update([&](settings::AppSettings& s) { s.paste_method = GetParam().method; });
  const auto samples = speech(rig.dir, kSpoken);
  ASSERT_FALSE(samples.empty());
  const auto periods = app_nap::dictation_activity().count;
  rig.dictate(samples);
  ASSERT_TRUE(rig.run_until([&] { return jobs_done(rig) && !rig.rows().empty(); }, 120s));

  // App Nap was held off once, from the start until the task ended.
  ASSERT_TRUE(rig.run_until([] { return app_nap::app_nap_holders() == 0; }, 10s));
  const auto activities = rig.sim->state().session->activities();
  ASSERT_EQ(activities.size(), 1u);
  EXPECT_TRUE(activities[0].ended);
  EXPECT_EQ(app_nap::dictation_activity().count, periods);

  const auto rows = rig.rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_FALSE(rows[0].closed_by_user);
  EXPECT_TRUE(fs::exists(rig.history->paths().recordings / rows[0].file_name)) << rows[0].file_name;
  EXPECT_TRUE(rig.logged_starting(log::Level::info, "Final text: path "));
  if (!Rig::trained()) VIRETH_SKIP_OR_FAIL_IN_CI("No trained speech model in engine/tools/train: recognition is not checked");
  // The engine heard the words (the trained model's own errors allowed: a quarter of the twelve).
  EXPECT_LE(test_fixtures::word_errors(rows[0].transcription_text, kSpoken), 3u) << rows[0].transcription_text;
  EXPECT_FALSE(rig.field().empty());
}

INSTANTIATE_TEST_SUITE_P(Output, SpeechReachesTheField,
                         ::testing::Values(OutputCase{"Paste", settings::PasteMethod::CtrlV},
                                           OutputCase{"Typing", settings::PasteMethod::Direct}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Dictation, AQuietRecordingInsertsAndSavesNothing) {
  VIRETH_DICTATION_NEEDS_VAD();
  InstantRig rig;
  std::vector<float> hush(16000 * 2);
  for (std::size_t i = 0; i < hush.size(); ++i) hush[i] = (i % 2 ? 1 : -1) * 0.00002f;
  rig.dictate(hush);
  ASSERT_TRUE(rig.run_until([&] { return jobs_done(rig) && rig.logs.contains(log::Level::debug, actions::kLogTarget,
                                                                               "TranscribeAction::stop called for binding: transcribe"); }));
  ASSERT_TRUE(rig.run_until([&] { return actions::open_dictation_jobs().empty(); }));
  rig.main.run_for(200ms);
  EXPECT_EQ(rig.field(), "");
  EXPECT_TRUE(rig.rows().empty());
  EXPECT_EQ(recordings_on_disk(rig), 0u);
  EXPECT_TRUE(rig.logged_starting(log::Level::debug, "Recording produced no audio signal ("));
}

// The application quits while a dictation's task still ends: the coordinator is gone before the
// task's last step, the finish signal, which must then find the closed channel, not freed memory.
TEST(Dictation, ATaskThatOutlivesTheCoordinatorDropsItsFinishSignal) {
  VIRETH_DICTATION_NEEDS_VAD();
  InstantRig rig;
  // The quiet dictation's task sets the idle tray just before its finish signal: it waits there.
  struct Hold {
    std::mutex mutex;
    std::condition_variable changed;
    bool armed = false, reached = false, released = false;
    void let_go() {
      std::lock_guard lock(mutex);
      released = true;
      changed.notify_all();
    }
    ~Hold() { let_go(); }
  } hold;
  rig.app.set_tray = [&hold](actions::TrayIcon icon) {
    std::unique_lock lock(hold.mutex);
    if (icon != actions::TrayIcon::Idle || !hold.armed) return;
    hold.reached = true;
    hold.changed.wait(lock, [&] { return hold.released; });
  };
  std::vector<float> hush(16000 * 2);
  for (std::size_t i = 0; i < hush.size(); ++i) hush[i] = (i % 2 ? 1 : -1) * 0.00002f;
  rig.press();
  ASSERT_TRUE(rig.recording_started());
  rig.mic->play_into(1, hush);
  ASSERT_TRUE(rig.mic->wait_until_played(1, 60s));
  {
    std::lock_guard lock(hold.mutex);
    hold.armed = true;  // the next idle tray is the task's
  }
  rig.release();
  ASSERT_TRUE(rig.run_until([&] {
    std::lock_guard lock(hold.mutex);
    return hold.reached;
  }));
  rig.coord.reset();
  hold.let_go();
  EXPECT_TRUE(rig.run_until([&] {
    return rig.logs.contains(log::Level::warn, coordinator::kLogTarget, "Transcription coordinator channel closed");
  }, 10s));
}

// The first run's Try step shows "Writing it down…" until a result comes: a Try of silence ends
// before any paste, and must still report one (with no text), or the step waits for ever.
TEST(Dictation, AQuietFirstRunTryStillReportsAResult) {
  VIRETH_DICTATION_NEEDS_VAD();
  InstantRig rig;
  std::mutex seen_mutex;
  std::vector<clipboard::FirstRunTryEvent> seen;
  rig.output->emit_first_run_try = [&](const clipboard::FirstRunTryEvent& e) {
    std::lock_guard lock(seen_mutex);
    seen.push_back(e);
  };
  audio::first_run_try_active.store(true);
  struct TryOff {
    ~TryOff() { audio::first_run_try_active.store(false); }
  } try_off;
  std::vector<float> hush(16000 * 2);
  for (std::size_t i = 0; i < hush.size(); ++i) hush[i] = (i % 2 ? 1 : -1) * 0.00002f;
  rig.dictate(hush);
  ASSERT_TRUE(rig.run_until([&] { return actions::open_dictation_jobs().empty() && jobs_done(rig); }));
  rig.main.run_for(200ms);
  std::lock_guard lock(seen_mutex);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].phase, "result");
  EXPECT_FALSE(seen[0].raw.has_value());
  EXPECT_EQ(rig.field(), "");
}

TEST(Dictation, CancelWhileRecordingKeepsTheRecordingWithoutText) {
  VIRETH_DICTATION_NEEDS_VAD();
  InstantRig rig;
  rig.press();
  ASSERT_TRUE(rig.recording_started());
  rig.mic->play_into(1, speech(rig.dir, "hello world"));
  ASSERT_TRUE(rig.mic->wait_until_played(1, 30s));
  actions::cancel_current_operation(rig.app);
  ASSERT_TRUE(rig.run_until([&] { return !rig.rows().empty() && actions::open_dictation_jobs().empty(); }));
  const auto rows = rig.rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].closed_by_user);
  EXPECT_FALSE(rows[0].saved);
  EXPECT_EQ(rows[0].transcription_text, "");
  EXPECT_EQ(rig.field(), "");
  const auto seen = rig.notices_seen();
  EXPECT_NE(std::find(seen.begin(), seen.end(), "closed"), seen.end());
  // The closed recording ended its dictation-activity period.
  EXPECT_TRUE(rig.run_until([] { return app_nap::app_nap_holders() == 0; }, 10s));
  // The coordinator is Ready again: a new dictation starts.
  rig.press();
  EXPECT_TRUE(rig.recording_started());
}

// A cancel with nothing recorded ends the dictation's hold on the overlay, so the overlay's
// toasts and the busy indicator may use it again.
TEST(Dictation, ACancelWithNothingRecordedEndsTheDictationsHoldOnTheOverlay) {
  InstantRig rig;
  overlay::overlay_state().dictation_owns = true;  // as a dictation's show leaves it
  actions::cancel_current_operation(rig.app);
  EXPECT_FALSE(overlay::overlay_state().dictation_owns.load());
}

// The command-mode switch tells the overlay page in the page's form: {"active": …}, no target,
// and only command mode starts the target capture, as the pre-read whose handle waits in the
// pre-read slot with what it read.
TEST(Dictation, TheCommandModeSwitchTellsTheOverlayWhetherItIsOn) {
  InstantRig rig;
  auto heard = std::make_shared<events::RecordingSink>();
  rig.bus.add_sink(heard);
  std::atomic<int> captures = 0;
  rig.app.capture_command_target = [&] {
    ++captures;
    clipboard::PrereadResult read;
    read.text = "picked";
    return std::optional<clipboard::PrereadResult>(std::move(read));
  };
  for (const bool on : {true, false}) {
    heard->clear();
    captures = 0;
    actions::begin_command_capture(rig.app, on);
    auto preread = actions::PREREAD_SLOT().take();
    ASSERT_EQ(preread.has_value(), on);
    if (on) {
      const auto read = clipboard::join_with_deadline(std::move(*preread), 20s);
      ASSERT_TRUE(read.has_value());
      EXPECT_EQ(read->text, "picked");
    }
    EXPECT_EQ(captures.load(), on ? 1 : 0);
    const auto sent = heard->named("overlay-command");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].window, std::optional<std::string>("recording_overlay"));
    EXPECT_EQ(sent[0].payload, nlohmann::ordered_json({{"active", on}}));
  }
  (void)actions::end_command_capture();
}

TEST(Dictation, CancelWhileTranscribingKeepsTheTextInHistoryOnly) {
  VIRETH_DICTATION_NEEDS_VAD();
  InstantRig rig;
  const auto samples = speech(rig.dir, "hello world this is a demo");
  rig.dictate(samples);
  ASSERT_TRUE(rig.run_until([&] { return !actions::open_dictation_jobs().empty(); }, 10s));
  ASSERT_TRUE(rig.run_until([&] { return !rig.app.recording->is_recording(); }, 10s));
  actions::cancel_current_operation(rig.app);
  ASSERT_TRUE(rig.run_until([&] { return !rig.rows().empty() && actions::open_dictation_jobs().empty(); }, 120s));
  EXPECT_TRUE(rig.run_until([] { return app_nap::app_nap_holders() == 0; }, 10s));  // the task ended the period
  rig.main.run_for(300ms);
  const auto rows = rig.rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].closed_by_user);
  EXPECT_EQ(rig.field(), "");
  EXPECT_TRUE(fs::exists(rig.history->paths().recordings / rows[0].file_name));
}

TEST(Dictation, APressWhileTheFirstFinishesStartsNothingAndTheNextDictationWorks) {
  VIRETH_DICTATION_NEEDS_VAD();
  InstantRig rig;
  const auto samples = speech(rig.dir, "hello world");
  rig.dictate(samples);
  rig.press();  // refused while the first dictation finishes
  rig.main.run_for(50ms);
  ASSERT_TRUE(rig.run_until([&] { return jobs_done(rig) && rig.rows().size() == 1; }, 120s));
  rig.release();
  rig.main.run_for(300ms);
  rig.dictate(samples);
  ASSERT_TRUE(rig.run_until([&] { return jobs_done(rig) && rig.rows().size() == 2; }, 120s));
  const auto rows = rig.rows();
  EXPECT_NE(rows[0].file_name, rows[1].file_name);
  EXPECT_EQ(recordings_on_disk(rig), 2u);
}

TEST(DictationFailures, NoModelOnDiskShowsTheToastAndRecordsNothing) {
  InstantRig rig(false);
  rig.press();
  ASSERT_TRUE(rig.run_until([&] { return !rig.notices_seen().empty(); }, 10s));
  EXPECT_EQ(rig.notices_seen(), std::vector<std::string>{"toast:engine_not_ready:2000"});
  EXPECT_FALSE(rig.app.recording->is_recording());
  EXPECT_TRUE(rig.logged(log::Level::info,
                         "Shortcut pressed with no speech engine on disk: no recording started (download None%)"));
  // The failed start ended the dictation-activity period it began.
  EXPECT_TRUE(rig.run_until([] { return app_nap::app_nap_holders() == 0; }, 10s));
  const auto activities = rig.sim->state().session->activities();
  ASSERT_EQ(activities.size(), 1u);
  EXPECT_TRUE(activities[0].ended);
}

TEST(DictationFailures, ADeniedMicrophoneSendsTheRecordingError) {
  VIRETH_DICTATION_NEEDS_VAD();
  InstantRig rig;
  rig.mic->update_device(1, [](platform::SimAudioDevice& d) { d.start_error = "Permission denied"; });
  rig.press();
  ASSERT_TRUE(rig.run_until([&] { return rig.events->count("recording-error") > 0; }, 10s));
  const auto sent = rig.events->named("recording-error");
  EXPECT_EQ(sent[0].payload["error_type"], "microphone_permission_denied");
  EXPECT_EQ(sent[0].payload.begin().key(), "error_type");
  EXPECT_NE(sent[0].payload["detail"].get<std::string>().find("Permission denied"), std::string::npos);
  const auto seen = rig.notices_seen();
  EXPECT_NE(std::find(seen.begin(), seen.end(), "microphone_denied"), seen.end());
}

TEST(DictationFailures, ATranscriptionErrorIsSavedAndReported) {
  VIRETH_DICTATION_NEEDS_VAD();
  InstantRig rig;
  // A model file that no longer loads: the dictation records but cannot be transcribed.
  model::testing::write_file(rig.models() / "trained.gguf", "not a model");
  rig.dictate(speech(rig.dir, "hello world"));
  ASSERT_TRUE(rig.run_until([&] { return rig.events->count("transcription-error") > 0; }, 60s));
  ASSERT_TRUE(rig.run_until([&] { return actions::open_dictation_jobs().empty(); }));
  EXPECT_EQ(rig.events->named("transcription-error")[0].payload, (events::Payload{{"saved_in_history", true}}));
  EXPECT_TRUE(rig.logged_starting(log::Level::error, "Transcription failed: "));
  const auto seen = rig.notices_seen();
  EXPECT_NE(std::find(seen.begin(), seen.end(), "transcription_failed_saved"), seen.end());
  ASSERT_EQ(rig.rows().size(), 1u);
  EXPECT_EQ(rig.rows()[0].transcription_text, "");
  EXPECT_EQ(rig.field(), "");
}

// An ONNX engine in the slot. The model declares live streaming and its stream speed on ONNX is
// ample, so the dictation starts the live stream; the stream cannot run on an ONNX engine and the
// stop decodes the whole recording in the engine's one call, in the selected language.
TEST(Dictation, AnOnnxEngineDecodesTheWholeRecordingIntoTheFieldOrReportsItsFailure) {
  VIRETH_DICTATION_NEEDS_VAD();
  InstantRig rig;
  ASSERT_TRUE(rig.manager->load_model(rig.model_id).has_value());
  rig.models_manager->update_model_capabilities(rig.model_id, true, true, true, {});
  rig.update([&](settings::AppSettings& s) {
    s.selected_language = "fr";
    s.translate_to_english = true;
    s.measured_speeds = {settings::MeasuredTranscriptionSpeed{rig.model_id, "onnx", 4.0, std::nullopt, std::nullopt, {}, {}}};
  });
  auto engine = std::make_shared<transcription::testing::ScriptedOnnxEngine>();
  engine->text = "ready when you are";
  {
    auto slot = rig.manager->lock_engine();
    *slot = transcription::OnnxModel{catalog::EngineType::Canary, {}, engine};
  }
  const auto samples = speech(rig.dir, "hello world");
  rig.dictate(samples);
  ASSERT_TRUE(rig.run_until([&] { return jobs_done(rig) && rig.rows().size() == 1; }, 120s));
  ASSERT_EQ(engine->calls.size(), 1u);
  EXPECT_TRUE(engine->calls[0].starts_with("canary fr->en pnc=true itn=false max_tokens=1024 samples=")) << engine->calls[0];
  auto rows = rig.rows();
  EXPECT_FALSE(rows[0].closed_by_user);
  EXPECT_EQ(test_fixtures::spoken_words(rows[0].transcription_text), test_fixtures::spoken_words("ready when you are"))
      << rows[0].transcription_text;
  EXPECT_EQ(test_fixtures::spoken_words(rig.field()), test_fixtures::spoken_words("ready when you are")) << rig.field();
  EXPECT_TRUE(fs::exists(rig.history->paths().recordings / rows[0].file_name));

  engine->error = "decoder session failed";
  const std::string before = rig.field();
  rig.main.run_for(300ms);
  rig.dictate(samples);
  ASSERT_TRUE(rig.run_until([&] { return rig.events->count("transcription-error") > 0; }, 60s));
  ASSERT_TRUE(rig.run_until([&] { return jobs_done(rig) && rig.rows().size() == 2; }, 60s));
  EXPECT_EQ(engine->calls.size(), 2u);
  EXPECT_TRUE(rig.logged(log::Level::error, "Transcription failed: Canary transcription failed: decoder session failed"));
  const auto seen = rig.notices_seen();
  EXPECT_NE(std::find(seen.begin(), seen.end(), "transcription_failed_saved"), seen.end());
  rows = rig.rows();
  EXPECT_EQ(rows[0].transcription_text, "");
  EXPECT_EQ(rig.field(), before);
}

// One dictation whose speech engine (the scripted ONNX engine in the slot) answers the whole
// recording with `text`, in `language`, the model listing `languages` and detecting its language;
// returns once History has the one row.
void dictate_scripted(Rig& rig, const char* text, const char* language, const std::vector<std::string>& languages) {
  ASSERT_TRUE(rig.manager->load_model(rig.model_id).has_value());
  rig.models_manager->update_model_capabilities(rig.model_id, true, true, true, languages);
  rig.update([&](settings::AppSettings& s) {
    s.selected_language = language;
    s.measured_speeds = {settings::MeasuredTranscriptionSpeed{rig.model_id, "onnx", 4.0, std::nullopt, std::nullopt, {}, {}}};
  });
  auto engine = std::make_shared<transcription::testing::ScriptedOnnxEngine>();
  engine->text = text;
  {
    auto slot = rig.manager->lock_engine();
    *slot = transcription::OnnxModel{catalog::EngineType::Canary, {}, engine};
  }
  rig.dictate(speech(rig.dir, "hello world"));
  ASSERT_TRUE(rig.run_until([&] { return jobs_done(rig) && rig.rows().size() == 1; }, 120s));
}

// The spoken commands are sentences of their own in the engine's text ("New paragraph.", "Scratch
// that."): the field gets the paragraph break and loses the sentence taken back, and History keeps
// the words as heard.
TEST_P(SpeechReachesTheField, WithTheSpokenCommandsOfTheTranscriptApplied) {
  VIRETH_DICTATION_NEEDS_VAD();
  InstantRig rig;
  rig.update([&](settings::AppSettings& s) { s.paste_method = GetParam().method; });
  ASSERT_NO_FATAL_FAILURE(dictate_scripted(rig, kSpoken, "en", {"en"}));
  const std::string field = rig.field();
  const std::string text = lower(field);
  EXPECT_NE(text.find("hello world"), std::string::npos) << field;
  EXPECT_NE(text.find("demo"), std::string::npos) << field;
  EXPECT_NE(field.find("\n\n"), std::string::npos) << field;  // the spoken paragraph break
  for (const char* gone : {"paragraph", "scratch", "this is a test"}) EXPECT_EQ(text.find(gone), std::string::npos) << field;
  EXPECT_EQ(rig.rows()[0].transcription_text, kSpoken);
}

// A pair of the personal dictionary rewrites the engine's word before the text reaches the
// field; the change is kept with the History entry and the entry's counter goes up once.
TEST(Dictation, APersonalDictionaryPairIsAppliedAndCounted) {
  VIRETH_DICTATION_NEEDS_VAD();
  InstantRig rig;
  auto& dictionary = rig.use_dictionary();
  const auto id = dictionary.add_entry("blorf", "Blarf", std::nullopt, dictionary::EntrySource::fix, false);
  ASSERT_TRUE(id) << id.error();
  ASSERT_NO_FATAL_FAILURE(dictate_scripted(rig, "Blorf cat", "en", {}));
  EXPECT_NE(rig.field().find("Blarf cat"), std::string::npos) << rig.field();
  EXPECT_EQ(rig.rows()[0].transcription_text, "Blorf cat");

  auto db = history_db::open_history_db(rig.history->paths().database);
  ASSERT_TRUE(db);
  const auto scalar_text = [&](const char* sql) {
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db->get(), sql, -1, &s, nullptr), SQLITE_OK) << sql;
    std::string out = sqlite3_step(s) == SQLITE_ROW && sqlite3_column_text(s, 0)
                          ? reinterpret_cast<const char*>(sqlite3_column_text(s, 0)) : "";
    sqlite3_finalize(s);
    return out;
  };
  EXPECT_EQ(nlohmann::json::parse(scalar_text("SELECT dictionary_changes FROM transcription_history")),
            nlohmann::json::parse(R"([{"entry_id":)" + std::to_string(*id) + R"(,"heard":"Blorf","wrote":"Blarf","fuzzy":false}])"));
  const std::string counted = "SELECT times_applied FROM personal_dictionary WHERE id = " + std::to_string(*id);
  ASSERT_TRUE(rig.run_until([&] { return scalar_text(counted.c_str()) == "1"; }, 60s));
  EXPECT_NE(scalar_text("SELECT last_applied_at FROM personal_dictionary"), "");
}

// With the language chosen automatically the sound-alike match follows the speech model's own
// languages: a model that knows English only lets "kubernetis" become the dictionary's
// "Kubernetes".
TEST(Dictation, WithAnAutomaticLanguageTheModelsLanguagesAllowSoundAlikeMatches) {
  VIRETH_DICTATION_NEEDS_VAD();
  InstantRig rig;
  auto& dictionary = rig.use_dictionary();
  ASSERT_TRUE(dictionary.add_entry(std::nullopt, "Kubernetes", std::nullopt, dictionary::EntrySource::added, false));
  ASSERT_NO_FATAL_FAILURE(dictate_scripted(rig, "deploy kubernetis now", "auto", {"en"}));
  EXPECT_NE(rig.field().find("deploy Kubernetes now"), std::string::npos) << rig.field();
}

// With Clean chosen and no AI editor on this computer the words are pasted as said, and the
// paste tells the user so with the AI-editor notice; once it has been shown three times and again
// today, the next dictation is quiet about it.
TEST(Dictation, CleanWithoutTheAiEditorPastesTheWordsAndSaysSo) {
  VIRETH_DICTATION_NEEDS_VAD();
  InstantRig rig;
  rig.use_dictionary();
  std::mutex seen_mutex;
  std::vector<std::string> seen;
  rig.output->overlay_notice = [&](std::string_view kind, std::uint64_t) {
    std::lock_guard lock(seen_mutex);
    seen.emplace_back(kind);
  };
  rig.update([](settings::AppSettings& s) { s.post_process_selected_prompt_id = std::string(settings::kCleanPromptId); });
  ASSERT_NO_FATAL_FAILURE(dictate_scripted(rig, "lunch at noon on friday", "en", {"en"}));
  EXPECT_NE(rig.field().find("lunch at noon on friday"), std::string::npos) << rig.field();
  {
    std::lock_guard lock(seen_mutex);
    EXPECT_EQ(seen, std::vector<std::string>{"ai_editor_reminder"});
    seen.clear();
  }
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  rig.update([&](settings::AppSettings& s) {
    s.editor_notice_shown = 3;
    s.editor_notice_last_shown_at = now.count();
  });
  rig.dictate(speech(rig.dir, "hello world"));
  ASSERT_TRUE(rig.run_until([&] { return jobs_done(rig) && rig.rows().size() == 2; }, 120s));
  std::lock_guard lock(seen_mutex);
  EXPECT_EQ(seen, std::vector<std::string>{""});
}

// A dictation that starts while the pre-warm times the decode-cost table stops the table (none is
// kept), and its own text still reaches the field.
TEST(Dictation, ADictationDuringTheSpeedTableStopsItAndItsTextArrives) {
  VIRETH_DICTATION_NEEDS_VAD();
  InstantRig rig;
  if (!Rig::trained()) VIRETH_SKIP_OR_FAIL_IN_CI("No trained speech model in engine/tools/train");
  const auto samples = speech(rig.dir, "Hello world.");
  // The dictations of earlier tests are an hour past on this clock, so the pass does not wait for quiet.
  runtime::ManualClock clock;
  clock.advance(std::chrono::steady_clock::now().time_since_epoch() + std::chrono::hours(1));
  app_nap::set_dictation_activity_clock(&clock);
  struct Restore {
    ~Restore() { app_nap::set_dictation_activity_clock(nullptr); }
  } restore;
  self_test::PrewarmContext context;
  context.services = self_test::HostServices{&rig.store, &*rig.manager, rig.facts.get(), 4, &clock};
  context.machine = &rig.sim->platform().machine();
  context.resources_dir = test_fixtures::source_dir() / "resources";
  context.is_recording = [&rig] { return rig.app.recording->is_recording(); };
  context.unix_now = [] { return std::int64_t{1'800'000'000}; };
  std::thread pass([&] { self_test::prewarm_and_speed_selftest(context); });
  // The speed is measured first; the table's measurement registers next.
  const bool table_runs = rig.run_until([&] {
    const auto lines = rig.logs.records(self_test::kLogTarget);
    return engine_abort::registered_self_test().has_value() && !lines.empty() &&
           lines.back().message.starts_with("Speed self-test: measured ");
  }, 60s);
  if (table_runs) {
    const auto flags = engine_abort::registered_self_test();
    rig.press();
    EXPECT_TRUE(rig.recording_started());
    ASSERT_TRUE(flags);
    EXPECT_TRUE(flags->cancel->load()) << "the start cancels the running measurement";
    EXPECT_TRUE(flags->engine_abort->load());
  }
  pass.join();
  ASSERT_TRUE(table_runs) << "the table was not reached";
  EXPECT_TRUE(rig.logs.contains(log::Level::info, self_test::kLogTarget,
                                "Speed self-test table: not measured (a recording started or no backend timed)"));
  EXPECT_TRUE(rig.store.get_settings()->decode_costs.empty());
  rig.play_then_stop(samples, [&rig] { rig.release(); });
  ASSERT_TRUE(rig.run_until([&] { return jobs_done(rig) && !rig.rows().empty(); }, 120s));
  EXPECT_NE(rig.field().find("ello"), std::string::npos) << rig.field();
}

}  // namespace
}  // namespace vireth::dictation_testing
