// The command line measures what a dictation runs: the recording a dictation kept in History,
// given to `vireth -f` with the same settings and the stored-audio switches the dictation decoded
// it with, prints the text the dictation kept. Three espeak-ng recordings: a short one, one in
// pieces and one in 12-second windows with the end decode and the punctuation repairs. And short
// dictations with whisper-base that end in a pause: decoded in rolling pieces while they are
// spoken, their text is the whole-recording decode's.
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include "audio/audio_manager/log_target.h"
#include "transcription/transcription_manager/log_target.h"
#include "dictation/actions/transcription_finish.h"
#include "dictation_rig.h"
#include "vireth_program.h"

namespace vireth::dictation_testing {
namespace {

// `vireth` in a home of its own whose data folder holds `data`'s settings and models.
test_fixtures::ProgramRun vireth(const fs::path& data, const fs::path& home, const std::string& args) {
  fs::remove_all(home);
  fs::create_directories(home / "data" / "vireth");
  fs::copy(data / "models", home / "data" / "vireth" / "models", fs::copy_options::recursive);
  fs::copy_file(data / std::string(settings::kStoreFileName), home / "data" / "vireth" / std::string(settings::kStoreFileName));
  return test_fixtures::run_vireth(home, args);
}

// The stored-audio switches of a decode, and the command-line options that name them.
struct Switches {
  bool w12 = false;
  bool pieces = false;
  bool end_pad = false;
  bool repair = false;
};

void set_switches(const Switches& s) {
  actions::publish_stored_audio_mode(s.w12, s.pieces);
  actions::END_DECODE_TAIL.store(s.end_pad ? 96000 : 0);
  actions::PUNCTUATION_REPAIR.store(s.repair);
  actions::PIECES_PUNCTUATION_REPAIR.store(s.repair);
}

struct Case {
  const char* name;
  const char* spoken;
  const char* options;
  Switches switches;
  const char* cut_target;  // the log line that shows the dictation's decode took that cut
  const char* cut_line;
};

TEST(CommandLineAndDictation, GiveTheSameTextForTheSameRecording) {
  VIRETH_DICTATION_NEEDS_VAD();
  if (!Rig::trained()) VIRETH_SKIP_OR_FAIL_IN_CI("needs the trained model in engine/tools/train");
  // The windows recording is about 14 s long: two 12-second windows and their seam. It stays
  // under 15 s, from where the stop plans the switches again from this machine's measurements.
  const Case cases[] = {
      {"short", "The weather is nice today.", "", {}, "vireth_app_lib::managers::transcription", "Transcription completed in "},
      {"pieces", "Please send the report before noon. The weather is nice today. We can meet after lunch.",
       "--pieces-stored", {false, true, false, false}, "vireth_app_lib::whole_pass", "Whole-recording decode: "},
      {"windows",
       "The meeting moved to Thursday afternoon. Please send the report before noon. The train was late again this "
       "morning. Remember to water the plants on Monday. The weather is nice today. Thank you.",
       "--windows-stored --end-pad --repair-endings", {true, false, true, true}, "vireth_app_lib::window_join",
       "Windowed text (stored audio): "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    ASSERT_TRUE(rig.manager->load_model(rig.model_id).has_value());
    const auto backend = actions::loaded_engine_backend(*rig.manager);
    ASSERT_TRUE(backend.has_value());
    // The model is said to stream, fast enough for the live stream: the dictation starts it, the
    // model cannot stream, and the stop decodes the whole recording.
    rig.models_manager->update_model_capabilities(rig.model_id, true, false, false, {});
    rig.update([&](settings::AppSettings& s) {
      s.measured_speeds = {settings::MeasuredTranscriptionSpeed{rig.model_id, *backend, 4.0, std::nullopt, std::nullopt, {}, {}}};
      s.custom_words = {"WEATHER"};  // the transcript filter's work shows in the text
      s.format_numbers_as_digits = false;
    });
    const auto samples = speech(rig.dir, c.spoken);
    ASSERT_FALSE(samples.empty());
    rig.press();
    ASSERT_TRUE(rig.recording_started());
    set_switches(c.switches);  // after the start has set the dictation's own
    rig.mic->play_into(1, samples);
    ASSERT_TRUE(rig.mic->wait_until_played(1, 60s));
    rig.release();
    ASSERT_TRUE(rig.run_until([&] { return actions::open_dictation_jobs().empty() && !rig.rows().empty(); }, 300s));
    set_switches({});
    EXPECT_TRUE(rig.logged_starting(log::Level::info, "Capture path Stream: "));
    const auto records = rig.logs.records(c.cut_target);
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [&](const log::Record& r) { return r.message.starts_with(c.cut_line); }))
        << c.cut_line;
    const auto row = rig.rows().at(0);
    ASSERT_FALSE(row.transcription_text.empty());
    EXPECT_NE(row.transcription_text.find("WEATHER"), std::string::npos) << row.transcription_text;

    const auto wav = rig.history->paths().recordings / row.file_name;
    const auto run = vireth(rig.data, rig.dir / "cli", "-f '" + wav.string() + "' --model " + rig.model_id + " --json " +
                                                          c.options);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(nlohmann::json::parse(run.out)["text"], row.transcription_text) << run.out;
  }
}

// The hub's whisper-base as `make run` installs it (Q8_0), made once per cache by
// scripts/fetch-models; the path, or the script's exit status and what it said.
struct Fetched {
  int status;
  std::string out;
  fs::path model;
};
Fetched fetch_whisper_base(const fs::path& dir) {
  const auto log = dir / "fetch.out";
  const std::string command = (test_fixtures::source_dir() / "scripts" / "fetch-models").string() +
                              " --convert q8_0 openai/whisper-base > '" + log.string() + "' 2>&1";
  const int raw = std::system(command.c_str());
  Fetched f{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, test_fixtures::read_text(log), {}};
  auto text = f.out;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  f.model = text.substr(text.rfind('\n') + 1);
  return f;
}

// Dictations on rolling pieces (an unmeasured machine's path) with whisper-base, whose speaker
// pauses before the release: the piece is sealed at the pause and decoded while the key is still
// held, the stop finds nothing after it to decode, and the text is what the whole recording
// decodes to. The first dictation after the load warms the model before its speech is sealed; the
// next does not.
TEST(CommandLineAndDictationWithTheHubModel, ShortDictationsSealedAtTheirPausesEndWithTheWholeRecordingsText) {
  VIRETH_DICTATION_NEEDS_VAD();
  Rig rig;
  const auto fetched = fetch_whisper_base(rig.dir);
  VIRETH_REQUIRE_HUB_MODEL(fetched.status, fetched.out, "scripts/fetch-models --convert q8_0 openai/whisper-base");
  ASSERT_TRUE(fs::exists(fetched.model)) << fetched.out;
  fs::create_symlink(fetched.model, rig.models() / "whisper-base-q8_0.gguf");
  rig.models_manager->rescan_models();
  const std::string id = "whisper-base-q8_0";
  rig.update([&](settings::AppSettings& s) { s.selected_model = id; });
  ASSERT_TRUE(rig.manager->load_model(id).has_value());
  const auto count = [&](std::string_view target, std::string_view prefix, std::string_view suffix = {}) {
    const auto records = rig.logs.records(target);
    return std::count_if(records.begin(), records.end(),
                         [&](const log::Record& r) { return r.message.starts_with(prefix) && r.message.ends_with(suffix); });
  };
  const char* spoken[] = {"Please send the report before noon.", "We can meet after lunch."};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(spoken[i]);
    auto samples = speech(rig.dir, spoken[i]);
    ASSERT_FALSE(samples.empty());
    samples.resize(samples.size() + 16000, 0.0f);  // a second of pause before the release
    const auto rows = rig.rows().size();
    rig.press();
    ASSERT_TRUE(rig.recording_started());
    rig.mic->play_into(1, samples);
    ASSERT_TRUE(rig.mic->wait_until_played(1, 60s));
    ASSERT_TRUE(rig.run_until([&] { return count(audio::kManagerLogTarget, "Rolling segment sealed at a pause") == i + 1; }, 60s));
    rig.release();
    ASSERT_TRUE(rig.run_until([&] { return actions::open_dictation_jobs().empty() && rig.rows().size() == rows + 1; }, 300s));
    EXPECT_EQ(count(audio::kManagerLogTarget, "Rolling tail of ", ": nothing left to decode"), i + 1);
    EXPECT_EQ(count(transcription::kLogTarget, "Rolling transcription: warmed the model with a first decode"), 1);
    EXPECT_FALSE(rig.logged_starting(log::Level::warn, "Rolling transcription abandoned"));
    const auto row = rig.rows().at(0);
    ASSERT_FALSE(row.transcription_text.empty());

    const auto wav = rig.history->paths().recordings / row.file_name;
    const auto run = vireth(rig.data, rig.dir / "cli", "-f '" + wav.string() + "' --model " + id + " --json");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(nlohmann::json::parse(run.out)["text"], row.transcription_text) << run.out;
  }
}

}  // namespace
}  // namespace vireth::dictation_testing
