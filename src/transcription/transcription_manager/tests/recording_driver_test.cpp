// The recording driver on the real engine: the slot's engine and the second session beside a
// live transcription give the same text, empty and unloaded recordings, the whisper prompt from
// the custom words reaching the engine, the progress hook of a re-decode, the speed guard's note,
// an ONNX engine in the slot decoded in one call and given back.
#include <cstdio>

#include "transcription/session_switches/session_switches.h"
#include "transcription/transcription_manager/recording_driver.h"
#include "transcription/transcription_manager/tests/fixture.h"
#include "whisper_fixtures.h"

namespace vireth::transcription {
namespace {

using namespace std::chrono_literals;
using testing::TranscriptionEnv;

struct DriverEnv : TranscriptionEnv {
  std::string id;
  std::vector<float> speech;
  DriverEnv() {
    id = add_model("tiny");
    update([&](settings::AppSettings& s) { s.selected_model = id; });
    make();
    speech = speak("the weather is nice today", dir / "spoken.wav");
  }
};

TEST(RecordingDriver, EmptyAndUnloadedRecordings) {
  DriverEnv env;
  EXPECT_EQ(transcribe_with_stitching(*env.manager, {}).value(), "");
  EXPECT_TRUE(env.logged_here(log::Level::debug, "Empty audio vector"));
  EXPECT_EQ(transcribe_with_stitching(*env.manager, env.speech).error(), "Model is not loaded for transcription.");
}

TEST(RecordingDriver, SlotEngineAndSecondSessionGiveTheSameText) {
  DriverEnv env;
  auto& m = *env.manager;
  ASSERT_TRUE(m.load_model(env.id).has_value());
  const auto first = transcribe_with_stitching(m, env.speech);
  ASSERT_TRUE(first.has_value()) << first.error();
  if (!testing::trained_model().empty()) {
    EXPECT_NE(first->find("weather"), std::string::npos) << *first;
  }
  EXPECT_TRUE(m.lock_engine()->has_value());  // given back
  const auto records = env.logs.records(kLogTarget);
  EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const log::Record& r) {
    return r.message.starts_with("Transcription completed in ") && r.message.ends_with("x real-time)");
  }));

  // A live transcription holds the engine: the driver opens its own session and never waits.
  std::optional<LoadedEngine> held;
  {
    auto slot = m.lock_engine();
    held = std::exchange(*slot, std::nullopt);
  }
  m.engine_holder().store(1);
  const auto second = transcribe_with_stitching(m, env.speech);
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(*second, *first);
  EXPECT_TRUE(env.logged_here(log::Level::info, "Transcription engine is held elsewhere (live transcription); running on a "
                                                "second session of the loaded model"));
  EXPECT_EQ(m.rolling_runs().load(), 0u);
  EXPECT_FALSE(m.lock_engine()->has_value());  // the held engine is not the driver's to return
  m.engine_holder().store(0);
  m.return_engine(std::move(*held), env.id);
}

// An ONNX engine in the slot is decoded in its own single call and given back, whatever the outcome.
TEST(RecordingDriver, OnnxEngineInTheSlotDecodesTheRecordingInOneCall) {
  struct Cohere : OnnxEngine {
    std::vector<std::size_t> calls;
    std::string error;
    OnnxText cohere_transcribe(std::span<const float> s, std::string_view) override {
      calls.push_back(s.size());
      if (!error.empty()) return std::unexpected(error);
      return std::string("ready when you are");
    }
  };
  DriverEnv env;
  auto& m = *env.manager;
  ASSERT_TRUE(m.load_model(env.id).has_value());
  auto engine = std::make_shared<Cohere>();
  std::optional<LoadedEngine> native;
  {
    auto slot = m.lock_engine();
    native = std::exchange(*slot, OnnxModel{catalog::EngineType::Cohere, {}, engine});
  }
  const auto text = transcribe_with_stitching(m, env.speech);
  ASSERT_TRUE(text.has_value()) << text.error();
  EXPECT_NE(text->find("ready when you are"), std::string::npos) << *text;
  EXPECT_EQ(engine->calls, std::vector<std::size_t>{env.speech.size()});
  engine->error = "decoder session failed";
  EXPECT_EQ(transcribe_with_stitching(m, env.speech).error(), "Cohere transcription failed: decoder session failed");
  {
    auto slot = m.lock_engine();
    ASSERT_TRUE(slot->has_value());
    EXPECT_EQ(engine_type_of(**slot), catalog::EngineType::Cohere);  // given back after the failure too
    *slot = std::move(native);
  }
}

TEST(RecordingDriver, WhisperRunsCarryTheCustomWordsAsTheirPrompt) {
  DriverEnv env;
  ASSERT_TRUE(transcribe::fixtures::write_whisper({}, (env.models() / "whisp.gguf").string()).has_value());
  env.models_manager->rescan_models();
  auto& m = *env.manager;
  ASSERT_TRUE(m.load_model(env.id).has_value());
  settings::AppSettings s;
  s.custom_words = {"Vireth", "Nikola"};
  const auto parakeet = native_run_options(*m.native_model().value(), s, "en");
  EXPECT_FALSE(parakeet.whisper.has_value());
  EXPECT_FALSE(parakeet.whisper_model);

  ASSERT_TRUE(m.load_model("whisp").has_value());
  const auto whisper = native_run_options(*m.native_model().value(), s, "en");
  ASSERT_TRUE(whisper.whisper.has_value());
  EXPECT_EQ(whisper.whisper->initial_prompt, "Vireth, Nikola");
  EXPECT_TRUE(whisper.whisper_model);

  // The prompt reaches the engine: one it must refuse fails the run, an ordinary one does not.
  const struct {
    std::vector<std::string> words;
    bool fails;
  } cases[] = {{{"Vireth", "Nikola"}, false}, {{"<|endoftext|>"}, true}, {{}, false}};
  for (const auto& c : cases) {
    env.update([&](settings::AppSettings& a) {
      a.selected_model = "whisp";
      a.custom_words = c.words;
    });
    const auto text = transcribe_with_stitching(m, std::span(env.speech).first(16000));
    EXPECT_EQ(!text.has_value(), c.fails) << (text ? *text : text.error());
    if (!text) {
      EXPECT_TRUE(text.error().starts_with("transcribe transcription failed: ")) << text.error();
    }
  }
}

// The "decode-progress" events as "key percent".
std::vector<std::string> progress(const TranscriptionEnv& env) {
  std::vector<std::string> out;
  for (const auto& e : env.events->named(whole_pass::kDecodeProgressEvent))
    out.push_back(e.payload["key"].get<std::string>() + " " + std::to_string(e.payload["percent"].get<std::uint64_t>()));
  return out;
}

TEST(RedecodeTask, ReportsUnderItsOwnKeyFromZeroAndRemovesTheHook) {
  DriverEnv env;
  auto& m = *env.manager;
  const std::shared_ptr<events::EventBus> bus(std::shared_ptr<void>(), &env.bus);
  // Not loaded: the decode fails before it starts, so no percentage at all.
  EXPECT_FALSE(redecode_task(env.speech, m, whole_pass::DecodeProgressEmitter(bus, "retry:7")).has_value());
  EXPECT_TRUE(progress(env).empty());

  ASSERT_TRUE(m.load_model(env.id).has_value());
  for (const char* key : {"retry:42", "recovery:abc"})
    ASSERT_TRUE(redecode_task(env.speech, m, whole_pass::DecodeProgressEmitter(bus, key)).has_value());
  EXPECT_EQ(progress(env), (std::vector<std::string>{"retry:42 0", "retry:42 100", "recovery:abc 0", "recovery:abc 100"}));
  whole_pass::report_decode_progress(0.5);  // the hook went with its task
  EXPECT_EQ(progress(env).size(), 4u);
  // A decode with no hook installed reports into nothing.
  ASSERT_TRUE(transcribe_with_stitching(m, env.speech).has_value());
  EXPECT_EQ(progress(env).size(), 4u);
}

// Words a transcript dropped or added against what was said, and all its word errors: the edit
// alignment with the fewest errors, and among those the fewest dropped or added words. A seam that
// loses or doubles words shows as dropped or added words; the model's misheard words mostly as
// substitutions.
struct WordErrors {
  std::size_t all = 0;
  std::size_t dropped_or_added = 0;
};

WordErrors align(const std::vector<std::string>& heard, const std::vector<std::string>& said) {
  std::vector<WordErrors> row(said.size() + 1);
  for (std::size_t j = 0; j <= said.size(); ++j) row[j] = {j, j};
  const auto better = [](WordErrors a, WordErrors b) {
    return a.all != b.all ? a.all < b.all : a.dropped_or_added < b.dropped_or_added;
  };
  for (std::size_t i = 1; i <= heard.size(); ++i) {
    WordErrors diag = row[0];
    row[0] = {i, i};
    for (std::size_t j = 1; j <= said.size(); ++j) {
      const WordErrors up = row[j];
      WordErrors best{diag.all + (heard[i - 1] == said[j - 1] ? 0 : 1), diag.dropped_or_added};
      for (const WordErrors gap : {WordErrors{up.all + 1, up.dropped_or_added + 1},
                                   WordErrors{row[j - 1].all + 1, row[j - 1].dropped_or_added + 1}})
        if (better(gap, best)) best = gap;
      row[j] = best;
      diag = up;
    }
  }
  return row[said.size()];
}

// 90 s of espeak-ng sentences decoded three ways: W12 windows, pieces cut at quiet points, and
// one run over the whole recording. Every seam must keep each word exactly once: against the
// words said, the joined transcripts drop or add no more words than the whole pass does (the
// small model hears some words differently with less context around them, so the words
// themselves may differ; a lost or doubled word at one of the seven window seams shows here).
TEST(RecordingDriver, NinetySecondsJoinedFromWindowsAndPiecesKeepEveryWordOnce) {
  if (testing::trained_model().empty()) VIRETH_SKIP_OR_FAIL_IN_CI("needs the trained model in engine/tools/train");
  DriverEnv env;
  auto& m = *env.manager;
  ASSERT_TRUE(m.load_model(env.id).has_value());
  const char* sentences[] = {"the meeting moved to thursday afternoon", "please send the report before noon",
                             "we need three more chairs for the room", "the train was late again this morning",
                             "remember to water the plants on monday", "the weather should clear up by the weekend",
                             "could you check the printer on the third floor", "the library closes early on sundays"};
  std::vector<float> audio;
  std::string said;
  for (std::size_t i = 0; audio.size() < 90 * 16000; ++i) {
    const auto s = env.speak(sentences[i % std::size(sentences)], env.dir / "sentence.wav");
    ASSERT_FALSE(s.empty());
    audio.insert(audio.end(), s.begin(), s.end());
    audio.insert(audio.end(), 6400, 0.0f);
    said += std::string(sentences[i % std::size(sentences)]) + " ";
  }
  struct Mode {
    const char* name;
    bool w12, pieces;
  };
  const auto words_said = test_fixtures::spoken_words(said);
  std::vector<WordErrors> errors;
  for (const Mode mode : {Mode{"whole", false, false}, Mode{"windows", true, false}, Mode{"pieces", false, true}}) {
    actions::publish_stored_audio_mode(mode.w12, mode.pieces);
    const auto text = transcribe_with_stitching(m, audio);
    ASSERT_TRUE(text.has_value()) << mode.name << ": " << text.error();
    errors.push_back(align(test_fixtures::spoken_words(*text), words_said));
    std::printf("%s: %zu word errors in %zu words, %zu of them dropped or added\n%s\n", mode.name, errors.back().all,
                words_said.size(), errors.back().dropped_or_added, text->c_str());
  }
  actions::publish_stored_audio_mode(false, false);
  EXPECT_LT(errors[0].all, words_said.size() / 2) << "the whole pass heard the sentences";
  EXPECT_LE(errors[1].dropped_or_added, errors[0].dropped_or_added + 2) << "windows";
  EXPECT_LE(errors[2].dropped_or_added, errors[0].dropped_or_added + 2) << "pieces";
}

TEST(LiveSpeedNote, JoinsTheGuardsNotesWithItsSpeed) {
  // Predicted 1 s per second of audio; every decode takes twice that, on a session running 1 s.
  engine_abort::DecodePaceMonitor guard(1.0, std::nullopt, 4, engine_abort::PiecesMode::NotUsed,
                                        [] { return std::optional<double>(1.0); });
  EXPECT_FALSE(live_speed_note(guard).has_value());
  guard.record_decode_time(1.0, 2.0);
  guard.record_decode_time(1.0, 2.0);
  EXPECT_FALSE(live_speed_note(guard).has_value());
  guard.record_decode_time(1.0, 2.0);
  const auto note = live_speed_note(guard);
  ASSERT_TRUE(note.has_value());
  EXPECT_EQ(*note, guard.notes().at(0) + " (live speed x2.00 normal over 3 decodes)");
  EXPECT_TRUE(note->starts_with("throttled (2 decodes running 50% below normal speed")) << *note;
}

}  // namespace
}  // namespace vireth::transcription
