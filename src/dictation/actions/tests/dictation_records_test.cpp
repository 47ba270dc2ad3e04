// The dictation's records without a microphone: job phases and the exit's walk over them, the
// names of saved recordings, the quiet rule, the WAV save slot, the History rows of a dictation,
// the timing line, the CPU switch after a GPU failure, and the action table.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <thread>

#include "dictation/actions/action_map.h"
#include "dictation/actions/dictation_job.h"
#include "dictation/actions/dictation_outcomes.h"
#include "dictation/actions/exit_steps.h"
#include "dictation/actions/history_handoff.h"
#include "dictation/actions/recorded_file.h"
#include "dictation/actions/session_records.h"
#include "transcription/session_switches/session_switches.h"
#include "dictation/actions/tests/plan_fixture.h"
#include "dictation/actions/transcription_finish.h"
#include "dictation/dictation_activity/dictation_activity.h"
#include "audio/audio_toolkit/capture_loop.h"
#include "audio/audio_toolkit/wav.h"
#include "core/logging/log.h"
#include "core/machine_facts/machine_facts.h"
#include "history/history_manager/queries.h"
#include "platform/sim.h"
#include "core/private_files/private_files.h"

namespace vireth::actions {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

fs::path scratch() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const auto dir = fs::path(std::getenv("HOME")) / "dictation" / (std::string(info->test_suite_name()) + "." + info->name());
  fs::remove_all(dir);
  fs::create_directories(dir / "recordings");
  fs::create_directories(dir / "recovery");
  return dir;
}

// A History in a scratch folder, with the settings and events it needs.
struct HistoryRig {
  fs::path dir = scratch();
  settings::SettingsStore store{settings::StoreContext{dir, {}, 1, nullptr}};
  events::EventBus bus;
  std::shared_ptr<events::RecordingSink> sink = std::make_shared<events::RecordingSink>();
  history::HistoryManager history{{dir / "history.db", dir / "recordings", dir / "recovery"}, store, bus};
  log::Capture logs{log::Level::trace};
  HistoryRig() {
    bus.add_sink(sink);
    EXPECT_TRUE(history.init_database().has_value());
  }
  std::vector<history::HistoryEntry> rows() {
    auto page = history::load_history_page(history.paths().database, history::HistoryPageRequest{});
    return page ? page->entries : std::vector<history::HistoryEntry>{};
  }
  // A saved recording and the session's recovery file.
  StopData recording(std::size_t samples, std::optional<audio::SessionId> session = audio::SessionId::generate()) {
    StopData d;
    d.wav_name = next_recording_name(history.paths().recordings);
    d.wav_path = history.paths().recordings / d.wav_name;
    d.sample_count = samples;
    d.session = session;
    EXPECT_TRUE(audio::save_wav_file(d.wav_path, std::vector<float>(samples, 0.1f)).has_value());
    if (session) std::ofstream(audio::recovery_file_path(history.paths().recovery, *session)) << "RIFF";
    return d;
  }
  bool recovery_exists(const StopData& d) {
    return fs::exists(audio::recovery_file_path(history.paths().recovery, *d.session));
  }
};

void clear_jobs() {
  for (const auto& job : open_dictation_jobs()) finish_job(job);
}

TEST(DictationJob, PhasesHandOverOnce) {
  clear_jobs();
  auto job = register_dictation_job();
  EXPECT_EQ(job->phase, JobPhase::Stopping);
  job->set_stop_data(StopData{std::int64_t{1200}, "a.wav", "a.wav", 10, std::nullopt});
  EXPECT_EQ(job->phase, JobPhase::StoppedTimed);
  job->set_stop_data(StopData{std::nullopt, "b.wav", "b.wav", 10, std::nullopt});  // dropped: not Stopping
  EXPECT_EQ(job->data->wav_name, "a.wav");
  EXPECT_TRUE(job->begin_decode());
  EXPECT_FALSE(job->begin_decode());
  finish_job(job);
  EXPECT_EQ(job->phase, JobPhase::Done);
  EXPECT_TRUE(open_dictation_jobs().empty());
}

TEST(ExitStoppingStep, NothingUnfinishedRepliesDoneAtOnce) {
  clear_jobs();
  HistoryRig rig;
  auto replies = runtime::make_channel<ExitStepReply>();
  exit_stopping_step(rig.history, Clock::now() + 5s, replies);
  auto got = replies->try_receive();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->step, "stopping");
  EXPECT_TRUE(got->done);
}

TEST(ExitStoppingStep, KeepsAStoppedRecordingOnceItsSaveEndsAndTheTaskGetsNothing) {
  clear_jobs();
  HistoryRig rig;
  auto job = register_dictation_job();
  const auto data = rig.recording(16000);
  job->set_stop_data(data);
  std::thread save([&] {
    std::this_thread::sleep_for(100ms);
    job->set_wav_result(true);
  });
  auto replies = runtime::make_channel<ExitStepReply>();
  exit_stopping_step(rig.history, Clock::now() + 10s, replies);
  save.join();
  EXPECT_TRUE(replies->try_receive()->done);
  EXPECT_FALSE(job->begin_decode());
  EXPECT_EQ(job->phase, JobPhase::Done);
  const auto rows = rig.rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].closed_by_user);
  EXPECT_EQ(rows[0].transcription_text, "");
  EXPECT_FALSE(rig.recovery_exists(data));
}

TEST(ExitStoppingStep, WaitsForAStoppingJobAndTakesItWhenItsDataArrive) {
  clear_jobs();
  HistoryRig rig;
  auto job = register_dictation_job();
  const auto data = rig.recording(16000);
  std::thread stopper([&] {
    std::this_thread::sleep_for(100ms);
    job->set_stop_data(data);
    job->set_wav_result(true);
  });
  auto replies = runtime::make_channel<ExitStepReply>();
  exit_stopping_step(rig.history, Clock::now() + 10s, replies);
  stopper.join();
  EXPECT_TRUE(replies->try_receive()->done);
  EXPECT_EQ(rig.rows().size(), 1u);
}

TEST(ExitStoppingStep, ADecodeThatOutlastsTheDeadlineIsLeftAndTheNextJobNeverLookedAt) {
  clear_jobs();
  HistoryRig rig;
  auto decoding = register_dictation_job();
  decoding->set_stop_data(rig.recording(16000));
  ASSERT_TRUE(decoding->begin_decode());
  auto stopped = register_dictation_job();
  stopped->set_stop_data(rig.recording(16000));
  stopped->set_wav_result(true);
  auto replies = runtime::make_channel<ExitStepReply>();
  const auto started = Clock::now();
  exit_stopping_step(rig.history, started + 200ms, replies);
  EXPECT_GE(Clock::now() - started, 200ms);
  EXPECT_FALSE(replies->try_receive()->done);
  EXPECT_EQ(decoding->phase, JobPhase::Decoding);
  EXPECT_TRUE(stopped->begin_decode());  // never taken by the exit
  EXPECT_TRUE(rig.rows().empty());
  clear_jobs();
}

TEST(ExitStoppingStep, AShortWavIsKeptAsNotSaved) {
  clear_jobs();
  HistoryRig rig;
  auto job = register_dictation_job();
  auto data = rig.recording(8000);
  data.sample_count = 16000;  // the file holds fewer samples than were recorded
  job->set_stop_data(data);
  job->set_wav_result(true);
  auto replies = runtime::make_channel<ExitStepReply>();
  exit_stopping_step(rig.history, Clock::now() + 5s, replies);
  EXPECT_TRUE(replies->try_receive()->done);
  // Not saved: no row, and the recovery WAV stays for the crash recovery.
  EXPECT_TRUE(rig.rows().empty());
  EXPECT_TRUE(rig.recovery_exists(data));
  EXPECT_TRUE(rig.logs.contains(log::Level::warn, kLogTarget, "Closed recording's WAV was not saved; its recovery WAV stays"));
}

TEST(RecordingNames, TwoSavesInOneSecondNeverShareANameNorAnExistingFile) {
  const auto dir = scratch() / "recordings";
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  for (int i = 0; i < 30; ++i) std::ofstream(dir / fmt::format("vireth-{}.wav", now + i)) << "x";
  std::set<std::string> names;
  for (int i = 0; i < 5; ++i) {
    const auto name = next_recording_name(dir);
    EXPECT_TRUE(name.starts_with("vireth-") && name.ends_with(".wav")) << name;
    EXPECT_FALSE(fs::exists(dir / name)) << name;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 5u);
}

TEST(QuietRule, TheLoudestFrameDecides) {
  struct Case {
    float level;       // a constant has this root-mean-square
    std::size_t tail;  // samples at the level at the end; a short last frame when not 480
    bool quiet;
  };
  for (const Case c : {Case{0.0017f, 480, true}, Case{0.0018f, 480, false}, Case{0.0018f, 100, false},
                       Case{0.00002f, 480, true}}) {
    std::vector<float> samples(9600, 0.0f);
    samples.insert(samples.end(), c.tail, c.level);
    EXPECT_EQ(recording_is_quiet(samples), c.quiet) << c.level << " over " << c.tail;
  }
  EXPECT_TRUE(recording_is_quiet({}));
}

TEST(WavSave, AwaitedTwiceGivesTheSamePairAndAShortFileIsNotSaved) {
  HistoryRig rig;
  runtime::Runtime rt({1, 1});
  const auto path = rig.dir / "recordings" / "one.wav";
  WavSaveSlot slot(rt.spawn_blocking([path]() -> std::expected<WavSaveOutcome, std::string> {
    if (auto w = audio::save_wav_file(path, std::vector<float>(800, 0.2f)); !w) return std::unexpected(w.error());
    return WavSaveOutcome{false, 800};
  }), path);
  EXPECT_EQ(slot.await(), std::make_pair(true, false));
  fs::remove(path);
  EXPECT_EQ(slot.await(), std::make_pair(true, false));  // cached

  const auto other = rig.dir / "recordings" / "two.wav";
  WavSaveSlot short_file(rt.spawn_blocking([other]() -> std::expected<WavSaveOutcome, std::string> {
    (void)audio::save_wav_file(other, std::vector<float>(400, 0.2f));
    return WavSaveOutcome{true, 800};
  }), other);
  EXPECT_EQ(short_file.await(), std::make_pair(false, true));
  EXPECT_TRUE(rig.logs.contains(log::Level::error, kLogTarget,
                                "WAV verification failed: WAV sample count mismatch: expected 800, got 400"));
  EXPECT_EQ(WavSaveSlot().await(), std::make_pair(false, false));
}

TEST(DictationEntry, RowsByWhetherTheWavWasSavedAndTheTextPasted) {
  HistoryRig rig;
  const auto data = rig.recording(16000);
  DictationFields fields;
  fields.file_name = data.wav_name;
  fields.transcription_text = "hello world";
  fields.final_text = "Hello world.";
  DictationFields nothing;  // a failed dictation: no text
  nothing.file_name = next_recording_name(rig.history.paths().recordings);
  EXPECT_EQ(save_dictation_entry(rig.history, nothing, false, false), EntrySave(std::optional<std::int64_t>()));
  EXPECT_TRUE(rig.rows().empty());
  const auto text_only = save_dictation_entry(rig.history, fields, false, false);
  const auto pasted = save_dictation_entry(rig.history, fields, true, false);
  const auto not_pasted = save_dictation_entry(rig.history, fields, true, true);
  ASSERT_TRUE(text_only && *text_only && pasted && *pasted && not_pasted && *not_pasted);
  const auto rows = rig.rows();
  ASSERT_EQ(rows.size(), 3u);
  for (const auto& row : rows) {
    EXPECT_EQ(row.closed_by_user, row.id == **not_pasted) << row.id;
    EXPECT_EQ(row.transcription_text, "hello world") << row.id;
  }
}

// Damage done to a History database by hand or by a failing disk.
void corrupt_table_root(const fs::path& db_path) {
  std::int64_t root = 0, page_size = 0;
  {
    auto db = history::open_connection(db_path);
    ASSERT_TRUE(db.has_value());
    auto stmt = history::Statement::prepare(
        db->get(), "SELECT rootpage, (SELECT page_size FROM pragma_page_size) AS size FROM sqlite_master "
                   "WHERE name = 'transcription_history'");
    ASSERT_TRUE(stmt && stmt->step().value_or(false));
    root = stmt->integer("rootpage").value();
    page_size = stmt->integer("size").value();
  }
  std::fstream file(db_path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp((root - 1) * page_size);
  const std::string garbage(static_cast<std::size_t>(page_size), '\xff');
  file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
}

void run_sql(const fs::path& db_path, const std::string& sql) {
  auto db = history::open_connection(db_path);
  ASSERT_TRUE(db.has_value());
  auto ran = history::execute_batch(db->get(), sql);
  ASSERT_TRUE(ran.has_value()) << ran.error();
}

std::int64_t rows_named(const fs::path& db_path, const std::string& name) {
  auto db = history::open_connection(db_path);
  auto stmt = history::Statement::prepare(db->get(), "SELECT COUNT(*) AS n FROM transcription_history WHERE file_name = ?1");
  EXPECT_TRUE(stmt && stmt->bind({name}) && stmt->step().value_or(false));
  return stmt ? stmt->integer("n").value_or(-1) : -1;
}

TEST(DictationEntry, ADamagedHistoryKeepsTheRecordingForRecoveryAndTellsTheUser) {
  struct Case {
    const char* damage;
    std::function<void(const fs::path&)> apply;
    bool stored;         // the row is in History
    const char* reason;  // in the notice when it is not
  };
  const std::vector<Case> cases = {
      {"a corrupt page", corrupt_table_root, false, "database disk image is malformed"},
      {"the table turned into a view",
       [](const fs::path& db) {
         run_sql(db, "ALTER TABLE transcription_history RENAME TO transcription_rows;"
                     "CREATE VIEW transcription_history AS SELECT * FROM transcription_rows;");
       },
       false, "cannot modify transcription_history because it is a view"},
      {"a trigger that raises",
       [](const fs::path& db) {
         run_sql(db, "CREATE TRIGGER read_only BEFORE INSERT ON transcription_history "
                     "BEGIN SELECT RAISE(ABORT, 'History is read-only'); END;");
       },
       false, "History is read-only"},
      {"texts stored as blobs",
       [](const fs::path& db) {
         run_sql(db, "UPDATE transcription_history SET file_name = CAST(file_name AS BLOB), "
                     "title = CAST(title AS BLOB), transcription_text = CAST(transcription_text AS BLOB)");
       },
       true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.damage);
    HistoryRig rig;
    ASSERT_TRUE(rig.history.save_transcription_entry({"vireth-1.wav", "an earlier dictation"}).has_value());
    c.apply(rig.history.paths().database);

    std::vector<std::string> notices;
    DictationApp app;
    app.history = &rig.history;
    app.notify = [&](std::string_view title, std::string_view body) {
      EXPECT_EQ(title, "Vireth");
      notices.emplace_back(body);
    };
    const auto session = audio::SessionId::generate();
    const auto recovery = audio::recovery_file_path(rig.history.paths().recovery, session);
    const std::vector<float> samples(16000, 0.1f);
    ASSERT_TRUE(audio::save_wav_file(recovery, samples).has_value());
    DictationFields fields;
    fields.file_name = next_recording_name(rig.history.paths().recordings);
    fields.transcription_text = "hello world";
    fields.final_text = "Hello world.";
    ASSERT_TRUE(save_recording(app, samples, rig.history.paths().recordings / fields.file_name, session, nullptr));

    const auto marker = rig.history.paths().recovery / ("session_" + session.to_string() + ".saved");
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_EQ(keep_dictation(app, fields, true, "", false, session), c.stored);
    EXPECT_EQ(fs::exists(recovery), !c.stored);
    EXPECT_EQ(fs::exists(marker), !c.stored);
    EXPECT_TRUE(fs::exists(rig.history.paths().recordings / fields.file_name));
    if (c.stored) {
      EXPECT_TRUE(notices.empty());
      EXPECT_EQ(rows_named(rig.history.paths().database, fields.file_name), 1);
    } else {
      ASSERT_EQ(notices.size(), 1u);
      EXPECT_EQ(notices[0], fmt::format("Your last dictation could not be added to History: {}. Its recording is kept "
                                        "and offered for recovery at the next start.",
                                        c.reason));
      // The recovery then takes the saved recording, which the marker names.
      EXPECT_EQ(files::read_file_text(marker), fields.file_name);
    }
  }
}

TEST(ClosedRecording, WithSamplesItIsKeptWithoutSamplesTheRecoveryStays) {
  HistoryRig rig;
  const auto session = audio::SessionId::generate();
  const auto recovery = audio::recovery_file_path(rig.history.paths().recovery, session);
  std::ofstream(recovery) << "RIFF";
  finish_closed_recording(rig.history, {}, std::nullopt, session);
  EXPECT_TRUE(rig.rows().empty());
  EXPECT_TRUE(fs::exists(recovery));
  EXPECT_TRUE(rig.logs.contains(log::Level::warn, kLogTarget, "Closed recording has no samples; its recovery WAV stays"));

  const std::vector<float> samples(20000, 0.1f);
  finish_closed_recording(rig.history, samples, std::int64_t{1250}, session);
  const auto rows = rig.rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].closed_by_user);
  EXPECT_FALSE(rows[0].saved);
  EXPECT_FALSE(rows[0].post_process_requested);
  EXPECT_EQ(rows[0].transcription_text, "");
  EXPECT_FALSE(fs::exists(recovery));
  EXPECT_TRUE(fs::exists(rig.history.paths().recordings / rows[0].file_name));
  EXPECT_EQ(rig.sink->count("history-update-payload"), 1u);
}

// The dictation-activity periods over the simulated computer's activity service.
class ActivityPeriods : public ::testing::Test {
 protected:
  void SetUp() override {
    app_nap::set_activity_service(&sim.platform().activity());
    ASSERT_EQ(app_nap::app_nap_holders(), 0u);
    periods = app_nap::dictation_activity().count;
  }
  void TearDown() override { EXPECT_EQ(app_nap::app_nap_holders(), 0u) << "a test left a hold behind"; }
  std::vector<platform::SimSession::Activity> activities() { return sim.state().session->activities(); }

  platform::SimPlatform sim;
  std::uint64_t periods = 0;  // the dictation-activity count before the test
};

TEST_F(ActivityPeriods, CloseTakesEveryRecordOfTheBindingAndEndsItsPeriod) {
  const auto session = audio::SessionId::generate();
  RECORDING_STARTS().insert("transcribe", Clock::now() - 1500ms);
  SESSION_IDS().insert("transcribe", session);
  (void)APP_NAP_HOLDS().insert("transcribe", bump_session_counter());
  EXPECT_EQ(app_nap::app_nap_holders(), 1u);
  EXPECT_EQ(app_nap::dictation_activity().count, periods + 1);
  const auto closed = close_open_recording(nullptr, "transcribe", std::vector<float>(10, 0.0f));
  EXPECT_EQ(closed.session, session);
  ASSERT_TRUE(closed.duration_ms);
  EXPECT_GE(*closed.duration_ms, 1500);
  EXPECT_EQ(closed.samples.size(), 10u);
  EXPECT_FALSE(session_still_registered(session));
  EXPECT_FALSE(APP_NAP_HOLDS().contains("transcribe"));
  EXPECT_EQ(app_nap::app_nap_holders(), 0u);
  const auto activity = app_nap::dictation_activity();
  EXPECT_EQ(activity.count, periods);
  EXPECT_TRUE(activity.last_end);
  ASSERT_EQ(activities().size(), 1u);
  EXPECT_TRUE(activities()[0].ended);
  EXPECT_EQ(activities()[0].reason, "Recording or transcribing a dictation");
}

TEST_F(ActivityPeriods, OverlappingPeriodsShareOneActivityAndARefiledBindingEndsItsOldOne) {
  (void)APP_NAP_HOLDS().insert("transcribe", bump_session_counter());
  (void)APP_NAP_HOLDS().insert("command", bump_session_counter());
  (void)APP_NAP_HOLDS().insert("command", bump_session_counter());  // the replaced period ends
  EXPECT_EQ(app_nap::app_nap_holders(), 2u);
  EXPECT_EQ(app_nap::dictation_activity().count, periods + 2);
  // The stop hands the binding's period to its task; the task ends it when it is dropped.
  auto task_period = APP_NAP_HOLDS().take("transcribe");
  ASSERT_TRUE(task_period);
  EXPECT_FALSE(APP_NAP_HOLDS().take("transcribe"));  // a second stop holds none
  task_period.reset();
  EXPECT_EQ(app_nap::app_nap_holders(), 1u);
  (void)APP_NAP_HOLDS().take("command");
  EXPECT_EQ(app_nap::dictation_activity().count, periods);
  ASSERT_EQ(activities().size(), 1u);
  EXPECT_TRUE(activities()[0].ended);
}

TEST(RecoverySync, EndsWithItsSessionAndLogsNothingForAMissingFile) {
  log::Capture logs(log::Level::trace);
  const auto session = audio::SessionId::generate();
  SESSION_IDS().insert("sync-test", session);
  std::thread loop(sync_recovery_wav_loop, scratch() / "absent.wav", session, 20ms);
  std::this_thread::sleep_for(100ms);
  (void)SESSION_IDS().take("sync-test");
  loop.join();  // ends at its next check
  EXPECT_TRUE(logs.records(kLogTarget).empty());
}

TEST(PiecesStop, WaitsOrAbortsThePieceInFlightOnTheCostLineAndLogsIt) {
  using transcription::PieceInFlight;
  const auto since = Clock::now();
  // A flat line: every decode costs 5 s. T = 20, sealed to 16, the piece 8..16 s running 1 s:
  // wait = (5 - 1) + cost(20 - 16 + 2) = 9; abort = cost(20 - 8 + 0) + 0.05 = 5.05.
  const PiecesStopFacts running{20.0, 16.0, PieceInFlight{8.0, 8.0, since}, true};
  struct Case {
    const char* name;
    decode_config::DecodeCost line;
    PiecesStopFacts facts;
    double running_s;
    std::optional<std::string> expected;  // the line; none: no decision
  };
  auto no_abort = running;
  no_abort.session_abort = false;
  auto idle = running;
  idle.in_flight.reset();
  auto early = running;
  early.in_flight->length_s = 16.0;
  early.in_flight->start_s = 0.0;
  const std::vector<Case> cases = {
      {"abort wins", testing::config("CPU", 4, 5.0, 5.0), running, 1.0,
       "Pieces stop: abort (wait ~9.00 s, abort ~5.05 s; cost line x1.00 for the recent session speed); "
       "in flight 1.00 s into 8.0 s (8.0..16.0 s of 20.0 s)"},
      {"the session does not allow the abort", testing::config("CPU", 4, 5.0, 5.0), no_abort, 1.0,
       "Pieces stop: wait (wait ~9.00 s, abort ~5.05 s; cost line x1.00 for the recent session speed); "
       "in flight 1.00 s into 8.0 s (8.0..16.0 s of 20.0 s)"},
      {"a back end that cannot abort", testing::config("onnx", 4, 5.0, 5.0), running, 1.0,
       "Pieces stop: wait (wait ~9.00 s, abort ~5.05 s; this backend cannot abort; cost line x1.00 for the recent "
       "session speed); in flight 1.00 s into 8.0 s (8.0..16.0 s of 20.0 s)"},
      // k = 0.1, q = 0.2; the piece 0..16 s, 1.2 s in: wait = (1.8 - 1.2) + cost(6) = 1.4;
      // abort = cost(20 - 0 + max(16 - 16, 0)) + 0.05 = 2.25: waiting wins.
      {"waiting wins", testing::config("CPU", 4, 1.0, 2.16), early, 1.2,
       "Pieces stop: wait (wait ~1.40 s, abort ~2.25 s; cost line x1.00 for the recent session speed); "
       "in flight 1.20 s into 16.0 s (0.0..16.0 s of 20.0 s)"},
      {"no piece in flight", testing::config("CPU", 4, 5.0, 5.0), idle, 1.0, std::nullopt},
      {"no cost line for the back end", testing::config("MTL0", 0, 5.0, 5.0), running, 1.0, std::nullopt},
  };
  for (const auto& c : cases) {
    testing::reset_switches();
    decode_config::DecodeCostTable table;
    table.model_id = testing::kUnified;
    table.configs = {c.line};
    DECODE_COST_CACHE().replace(table);
    const std::string backend = c.line.backend == "MTL0" ? "CPU" : c.line.backend;
    log::Capture logs(log::Level::info);
    const auto now = since + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(c.running_s));
    const auto decision = pieces_stop(testing::with_speeds(testing::kUnified, {}), backend, c.facts, now);
    const auto lines = logs.records(kLogTarget);
    if (!c.expected) {
      EXPECT_FALSE(decision) << c.name;
      EXPECT_TRUE(lines.empty()) << c.name;
      continue;
    }
    ASSERT_TRUE(decision) << c.name;
    EXPECT_EQ(decision->abort, std::string_view(c.expected->c_str()).starts_with("Pieces stop: abort")) << c.name;
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_EQ(lines[0].message, *c.expected) << c.name;
  }
  testing::reset_switches();
}

TEST(SteppedDownStop, TheWindowedSessionStopsItsPiecesAndLogsTheSteppedDownLine) {
  using transcription::PieceInFlight;
  const auto since = Clock::now();
  // The numbers of the pieces stop above: T = 20, sealed to 16, the piece 8..16 s running 1 s on
  // a flat 5 s line gives wait 9, abort 5.05; no session flag is needed for the abort here.
  const SteppedDownFacts running{16.0, PieceInFlight{8.0, 8.0, since}};
  const SteppedDownFacts early{16.0, PieceInFlight{0.0, 16.0, since}};
  const SteppedDownFacts idle{16.0, std::nullopt};
  const SteppedDownFacts all_sealed{20.0, std::nullopt};
  struct Case {
    const char* name;
    decode_config::DecodeCost line;
    SteppedDownFacts facts;
    double running_s;
    std::optional<std::string> expected;  // the line; none: no decision
  };
  const std::vector<Case> cases = {
      {"abort wins", testing::config("CPU", 4, 5.0, 5.0), running, 1.0,
       "C stop (stepped down to pieces): abort (wait ~9.00 s, abort ~5.05 s; cost line x1.00); "
       "in flight 1.00 s into 8.0 s (8.0..16.0 s of 20.0 s)"},
      {"a back end that cannot abort", testing::config("onnx", 4, 5.0, 5.0), running, 1.0,
       "C stop (stepped down to pieces): wait (wait ~9.00 s, abort ~5.05 s; cost line x1.00); "
       "in flight 1.00 s into 8.0 s (8.0..16.0 s of 20.0 s)"},
      // k = 0.1, q = 0.2: wait = (1.8 - 1.2) + cost(6) = 1.4, abort = cost(20) + 0.05 = 2.25.
      {"waiting wins", testing::config("CPU", 4, 1.0, 2.16), early, 1.2,
       "C stop (stepped down to pieces): wait (wait ~1.40 s, abort ~2.25 s; cost line x1.00); "
       "in flight 1.20 s into 16.0 s (0.0..16.0 s of 20.0 s)"},
      // Nothing in flight: only the unsealed 4 s (with its 2 s lead) are left; never an abort.
      {"nothing in flight", testing::config("CPU", 4, 5.0, 5.0), idle, 0.0,
       "C stop (stepped down to pieces): wait (wait ~5.00 s, abort ~0.00 s; cost line x1.00); in flight none"},
      {"nothing in flight and nothing left", testing::config("CPU", 4, 5.0, 5.0), all_sealed, 0.0,
       "C stop (stepped down to pieces): wait (wait ~0.00 s, abort ~0.00 s; cost line x1.00); in flight none"},
      {"no cost line for the back end", testing::config("MTL0", 0, 5.0, 5.0), running, 1.0, std::nullopt},
  };
  for (const auto& c : cases) {
    testing::reset_switches();
    decode_config::DecodeCostTable table;
    table.model_id = testing::kUnified;
    table.configs = {c.line};
    DECODE_COST_CACHE().replace(table);
    const std::string backend = c.line.backend == "MTL0" ? "CPU" : c.line.backend;
    log::Capture logs(log::Level::info);
    const auto now = since + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(c.running_s));
    WindowStopFacts facts{20.0, 1, std::nullopt, 0, false, c.facts};
    const auto decision = stop_with_pieces_fallback(testing::with_speeds(testing::kUnified, {}), backend, facts, now);
    const auto lines = logs.records(kLogTarget);
    if (!c.expected) {
      EXPECT_FALSE(decision) << c.name;
      EXPECT_TRUE(lines.empty()) << c.name;
      continue;
    }
    ASSERT_TRUE(decision) << c.name;
    EXPECT_EQ(decision->abort, std::string_view(c.expected->c_str()).find(": abort (") != std::string_view::npos) << c.name;
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_EQ(lines[0].message, *c.expected) << c.name;
  }
  testing::reset_switches();
}

TEST(TimingLine, IsLoggedExactly) {
  DictationTimings t;
  t.path = "pieces";
  t.windows = 3;
  t.stop_decodes = 1;
  t.stop_wait = 412ms;
  t.window_decode = 300ms;
  t.key_handler = 2ms;
  t.stop_recording = 25ms;
  t.recorder = 20ms;
  t.mic_close = 4ms;
  t.split_check = 1ms;
  t.decode = 350ms;
  t.text_finishing = 9ms;
  t.main_thread_hop = 3ms;
  EXPECT_EQ(dictation_timing_line(t, true),
            "Final text: path pieces, 3 windows (1 decodes at stop), stop wait 412 ms = window decode 300 ms + rest 112 ms; "
            "parts: key handler 2 ms before; stop_recording 25 ms (recorder 20 ms, mic close 4 ms, split check 1 ms), "
            "decode 350 ms, text finishing 9 ms, main-thread hop 3 ms");
  t.window_counters = "at stop: windows 3, stall repairs 0, lead repairs 0, third decodes 0, end decodes 1, dropout re-decodes 0";
  const auto line = dictation_timing_line(t, false);
  EXPECT_NE(line.find("stop wait 412 ms; at stop: windows 3, stall repairs 0"), std::string::npos) << line;
  EXPECT_TRUE(line.ends_with("main-thread hop 3 ms (no paste)")) << line;
}

TEST(CpuFallback, OnlyAnAutoAcceleratorOnAGpuSwitchesAndOnlyOnce) {
  HistoryRig rig;
  platform::SimPlatform sim;
  machine_facts::ComputerFacts facts(sim.platform().machine(), "0.1.0");
  app::AppHandle handle(rig.store, facts);
  DictationApp app;
  app.app = &handle;
  const std::string switched = "Decoding failed on MTL0 (backend error: device lost): this session of Vireth decodes on the CPU from now on";
  struct Case {
    settings::TranscribeAcceleratorSetting accelerator;
    std::optional<std::string> backend;
    std::string error;
    bool switches;
  };
  const std::vector<Case> cases = {
      {settings::TranscribeAcceleratorSetting::Gpu, "MTL0", "backend error: device lost", false},
      {settings::TranscribeAcceleratorSetting::Cpu, "MTL0", "out of memory", false},
      {settings::TranscribeAcceleratorSetting::Auto, "CPU", "out of memory", false},
      {settings::TranscribeAcceleratorSetting::Auto, std::nullopt, "out of memory", false},
      {settings::TranscribeAcceleratorSetting::Auto, "MTL0", "the model file is damaged", false},
      {settings::TranscribeAcceleratorSetting::Auto, "MTL0", "backend error: device lost", true},
  };
  CPU_FALLBACK.store(false);
  for (const auto& c : cases) {
    ASSERT_TRUE(rig.store.update_settings([&](settings::AppSettings& s) {
      s.transcribe_accelerator = c.accelerator;
      return true;
    }));
    report_transcription_failure(app, c.error, c.backend);
    EXPECT_EQ(CPU_FALLBACK.load(), c.switches) << c.error;
  }
  report_transcription_failure(app, "backend error: device lost", std::string("MTL0"));
  std::size_t lines = 0;
  for (const auto& r : rig.logs.records(kLogTarget)) lines += r.message == switched;
  EXPECT_EQ(lines, 1u);
  // The reload thread finds no managers here and says so.
  for (int i = 0; i < 100 && !rig.logs.contains(log::Level::warn, kLogTarget,
                                                "Reload on the CPU after the GPU failure failed: the managers are not available");
       ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(rig.logs.contains(log::Level::warn, kLogTarget,
                                "Reload on the CPU after the GPU failure failed: the managers are not available"));
  CPU_FALLBACK.store(false);
}

TEST(ActionMap, SixBindingsOneDictationActionAndKeyReleasesThatDoNothing) {
  const auto& map = ACTION_MAP();
  std::vector<std::string> ids;
  for (const auto& [id, _] : map) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<std::string>{"cancel", "command", "cycle_mode", "pause", "test", "transcribe"}));
  EXPECT_EQ(map.at("transcribe"), map.at("command"));
  EXPECT_EQ(find_action("added_by_hand"), nullptr);

  log::Capture logs(log::Level::trace);
  DictationApp app;  // no managers: the releases and the pause touch nothing
  for (const char* id : {"cancel", "pause", "cycle_mode"}) map.at(id)->stop(app, id, "escape");
  map.at("test")->start(app, "test", "ctrl+t");
  map.at("test")->stop(app, "test", "ctrl+t");
  EXPECT_TRUE(logs.contains(log::Level::info, kLogTarget, "Shortcut ID 'test': Started - ctrl+t (App: Vireth)"));
  EXPECT_TRUE(logs.contains(log::Level::info, kLogTarget, "Shortcut ID 'test': Stopped - ctrl+t (App: Vireth)"));
  EXPECT_EQ(debug_replay_wav("/tmp/x.wav").error(), "The WAV replay exists in debug builds only");
}

}  // namespace
}  // namespace vireth::actions
