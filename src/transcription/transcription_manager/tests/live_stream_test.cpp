// The live stream worker on the real engine: a streaming parakeet model emits committed and
// tentative text while blocks arrive through the capture's feed (also from a WAV played into the
// simulated microphone); finalise, reset, refusals.
#include <cmath>

#include "core/machine_facts/machine_facts.h"
#include "audio/audio_manager/recording_manager.h"
#include "audio/audio_manager/tests/manager_fixture.h"
#include "transcription/transcription_manager/tests/fixture.h"
#include "platform/sim.h"

namespace vireth::transcription {
namespace {

using namespace std::chrono_literals;
using testing::TranscriptionEnv;
using testing::streaming_spec;


std::vector<float> tone(double seconds) {
  std::vector<float> out(static_cast<size_t>(seconds * 16000));
  for (size_t i = 0; i < out.size(); ++i) out[i] = 0.3f * static_cast<float>(std::sin(2 * M_PI * 440.0 * i / 16000.0));
  return out;
}

struct StreamEnv : TranscriptionEnv {
  TranscriptionManager& loaded(const transcribe::fixtures::ParakeetSpec& spec) {
    const auto id = add_model("live", spec);
    auto& m = make();
    EXPECT_TRUE(m.load_model(id).has_value());
    return m;
  }
  // Feeds the audio in 100 ms blocks as the capture does.
  void play(TranscriptionManager& m, const std::vector<float>& audio) {
    for (size_t i = 0; i < audio.size(); i += 1600)
      m.stream_control()->feed(std::span(audio).subspan(i, std::min<size_t>(1600, audio.size() - i)));
  }
  bool ended(TranscriptionManager& m) {
    for (int i = 0; i < 500 && m.active_stream_id().load() != 0; ++i) std::this_thread::sleep_for(10ms);
    return m.active_stream_id().load() == 0;
  }
  std::optional<std::string> finalize(TranscriptionManager& m) {
    auto sender = m.stream_control()->take_input();
    if (!sender) return std::nullopt;
    auto reply = std::make_shared<runtime::Channel<std::optional<std::string>>>();
    EXPECT_TRUE(sender->send(StreamFinalize{reply}));
    sender.reset();
    auto got = reply->receive_for(30s);
    EXPECT_TRUE(std::holds_alternative<std::optional<std::string>>(got));
    return std::holds_alternative<std::optional<std::string>>(got) ? std::get<std::optional<std::string>>(got)
                                                                  : std::nullopt;
  }
};

TEST(LiveStream, ShowsTextWhileFedAndFinalises) {
  StreamEnv env;
  auto& m = env.loaded(streaming_spec());
  m.start_stream();
  m.start_stream();
  EXPECT_TRUE(env.logged_here(log::Level::warn, "start_stream called while a stream worker is already active"));
  for (int i = 0; i < 500 && !m.stream_flag().load(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(m.stream_flag().load());
  EXPECT_FALSE(m.lock_engine()->has_value());  // borrowed for the stream
  EXPECT_NE(m.engine_holder().load(), 0u);
  env.play(m, tone(2.0));
  ASSERT_TRUE(env.events->wait_for("stream-text-event", 1, 30s));
  const auto first = env.events->named("stream-text-event").front().payload;
  EXPECT_EQ(first.dump(), R"({"committed":"hello world","tentative":""})");
  EXPECT_EQ(m.stream_control()->sent_samples(), 32000u);

  EXPECT_EQ(env.finalize(m), "hello world");
  // The engine is back before the reply arrives.
  EXPECT_TRUE(m.lock_engine()->has_value());
  ASSERT_TRUE(env.ended(m));
  EXPECT_EQ(m.engine_holder().load(), 0u);
  EXPECT_FALSE(m.stream_flag().load());
  const auto record = m.take_pending_slot();
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->model_id, "live");
  EXPECT_DOUBLE_EQ(record->streamed_seconds, 2.0);
  EXPECT_GT(record->compute_seconds, 0.0);
  EXPECT_FALSE(m.take_pending_slot());
}

// The capture path end to end: an espeak-ng WAV played into the simulated microphone reaches
// the stream through the recording manager's live feed, and the pages see the stream's text.
TEST(LiveStream, AWavPlayedIntoTheSimulatedMicrophoneShowsText) {
  const auto resources = vireth::test_fixtures::source_dir() / "resources";
  VIRETH_SKIP_WITHOUT_FIXTURE(resources / "models" / "silero_vad_v4.onnx");
  StreamEnv env;
  auto& m = env.loaded(streaming_spec());
  auto state = platform::sim_state_in(env.dir / "sim");
  state.resources_dir = resources;
  platform::SimPlatform sim(state);
  sim.state().audio->add_device(audio::testing::desk_mic());
  sim.state().audio->set_default_input(1);
  const machine_facts::ComputerFacts facts(sim.platform().machine(), "0.0.0");
  app::AppHandle app(env.store, facts);
  auto recorder = audio::AudioRecordingManager::create(app, sim.platform(), m.stream_control());

  m.start_stream();
  for (int i = 0; i < 500 && !m.stream_flag().load(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(m.stream_flag().load());
  ASSERT_TRUE(recorder->start_recording("transcribe", audio::SessionId::generate()).has_value());
  const auto spoken = env.speak("hello there", env.dir / "mic.wav");
  ASSERT_FALSE(spoken.empty());
  sim.state().audio->play_into(1, spoken);
  ASSERT_TRUE(env.events->wait_for("stream-text-event", 1, 30s));
  EXPECT_EQ(env.events->named("stream-text-event").front().payload["committed"], "hello world");
  EXPECT_GT(m.stream_control()->sent_samples(), 0u);
  EXPECT_EQ(env.finalize(m), "hello world");
  recorder->stop_recording("transcribe", recorder->cancel_epoch());
  ASSERT_TRUE(env.ended(m));
}

TEST(LiveStream, ResetEndsWithoutTextOrRecord) {
  StreamEnv env;
  auto& m = env.loaded(streaming_spec());
  m.start_stream();
  env.play(m, tone(1.0));
  auto sender = m.stream_control()->take_input();
  ASSERT_TRUE(sender);
  EXPECT_TRUE(sender->send(StreamReset{}));
  sender.reset();
  ASSERT_TRUE(env.ended(m));
  EXPECT_FALSE(m.take_pending_slot());
  EXPECT_TRUE(m.lock_engine()->has_value());
}

TEST(LiveStream, AModelThatCannotStreamFallsBackQuietly) {
  StreamEnv env;
  auto& m = env.loaded({});
  m.start_stream();
  ASSERT_TRUE(env.ended(m));
  EXPECT_TRUE(m.lock_engine()->has_value());
  EXPECT_FALSE(m.stream_control()->take_input());  // closed: the pipeline transcribes the recording
  EXPECT_FALSE(m.stream_control()->active());
}

TEST(LiveStream, NothingLoadedGivesNoStream) {
  StreamEnv env;
  auto& m = env.make();
  m.start_stream();
  ASSERT_TRUE(env.ended(m));
  EXPECT_EQ(m.engine_holder().load(), 0u);
  EXPECT_TRUE(env.logged_here(log::Level::info,
                              "Live preview: model '' was unloaded before streaming could begin; falling back to batch "
                              "transcription"));
  EXPECT_EQ(env.finalize(m), std::nullopt);
}

TEST(LiveStream, UnloadedWhileStreamingDropsTheEngineOnReturn) {
  StreamEnv env;
  auto& m = env.loaded(streaming_spec());
  m.start_stream();
  for (int i = 0; i < 500 && !m.stream_flag().load(); ++i) std::this_thread::sleep_for(10ms);
  m.unload_model();
  env.play(m, tone(1.0));
  EXPECT_EQ(env.finalize(m), "hello world");
  EXPECT_FALSE(m.lock_engine()->has_value());
}

}  // namespace
}  // namespace vireth::transcription
