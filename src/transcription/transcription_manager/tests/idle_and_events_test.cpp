// Idle unloading by the watcher and the immediate rule, with a wall clock the test moves; the
// payloads of the model-state and live-stream events and their type descriptions.
#include "transcription/transcription_manager/model_state_event.h"
#include "transcription/transcription_manager/stream_events.h"
#include "transcription/transcription_manager/tests/fixture.h"

namespace vireth::transcription {
namespace {

using namespace std::chrono_literals;
using settings::ModelUnloadTimeout;
using testing::TranscriptionEnv;

struct IdleEnv : TranscriptionEnv {
  std::atomic<bool> recording{false};
  TranscriptionManager& loaded(ModelUnloadTimeout timeout, std::chrono::milliseconds tick = std::chrono::hours(1)) {
    update([&](settings::AppSettings& s) { s.model_unload_timeout = timeout; });
    auto c = context_base();
    c.is_recording = [this] { return recording.load(); };
    c.idle_tick = tick;
    const auto id = add_model("tiny");
    auto& m = make(c);
    EXPECT_TRUE(m.load_model(id).has_value());
    events->clear();
    return m;
  }
  std::size_t unloads() const { return events->count("model-state-changed"); }
};

TEST(IdleWatcher, UnloadsOnlyAfterMoreThanTheLimit) {
  IdleEnv env;
  auto& m = env.loaded(ModelUnloadTimeout::Sec15);
  env.wall.advance(15'000);
  m.idle_tick();  // exactly the limit: kept
  EXPECT_TRUE(m.current_model());
  env.wall.advance(1);
  m.idle_tick();
  EXPECT_FALSE(m.current_model());
  EXPECT_EQ(env.states(), std::vector<std::string>{"unloaded|-|-|-"});
  EXPECT_TRUE(env.logged_here(log::Level::info, "Model idle for 15s (limit: 15s), unloading"));

  // Nothing loaded: no log, no event.
  env.wall.advance(60'000);
  m.idle_tick();
  EXPECT_EQ(env.unloads(), 1u);

  // The next request reloads.
  env.update([](settings::AppSettings& s) { s.selected_model = "tiny"; });
  m.load_model_async();
  ASSERT_TRUE(env.events->wait_for("model-state-changed", 3, 30s));
  ASSERT_TRUE(m.wait_for_load(30s));
  EXPECT_EQ(m.current_model(), "tiny");
}

TEST(IdleWatcher, RecordingsAndRollingDecodesCountAsActivity) {
  IdleEnv env;
  auto& m = env.loaded(ModelUnloadTimeout::Min2);
  env.recording = true;
  for (int i = 0; i < 50; ++i) {
    env.wall.advance(10'000);
    m.idle_tick();
  }
  EXPECT_TRUE(m.current_model());
  env.recording = false;
  m.rolling_runs().store(1);
  env.wall.advance(500'000);
  m.idle_tick();
  EXPECT_TRUE(m.current_model());
  m.rolling_runs().store(0);
  // Idle time counts from the last tick that saw activity.
  env.wall.advance(120'000);
  m.idle_tick();
  EXPECT_TRUE(m.current_model());
  env.wall.advance(1);
  m.idle_tick();
  EXPECT_FALSE(m.current_model());
}

TEST(IdleWatcher, NeverAndImmediatelyKeepTheModelInTheWatcher) {
  for (auto timeout : {ModelUnloadTimeout::Never, ModelUnloadTimeout::Immediately}) {
    IdleEnv env;
    auto& m = env.loaded(timeout);
    env.wall.advance(10'000'000);
    m.idle_tick();
    EXPECT_TRUE(m.current_model());
  }
}

TEST(IdleWatcher, UnloadsAModelTheLiveStreamHolds) {
  IdleEnv env;
  auto& m = env.loaded(ModelUnloadTimeout::Sec15);
  auto borrowed = std::exchange(*m.lock_engine(), std::nullopt).value();
  m.engine_holder().store(3);
  env.wall.advance(16'000);
  m.idle_tick();
  EXPECT_EQ(env.unloads(), 1u);
  m.return_engine(std::move(borrowed), "tiny");
  EXPECT_FALSE(m.lock_engine()->has_value());
}

TEST(IdleWatcher, AClockBeforeTheEpochIsLoggedNotFatal) {
  IdleEnv env;
  auto& m = env.loaded(ModelUnloadTimeout::Sec15);
  env.wall.ms->store(-5);
  m.idle_tick();
  m.touch_activity();
  EXPECT_TRUE(m.current_model());
  EXPECT_TRUE(env.logged_here(log::Level::error,
                              "Idle watcher cannot read the clock: the system clock is set before the Unix epoch"));
  EXPECT_TRUE(env.logged_here(log::Level::error,
                              "Cannot record model activity: the system clock is set before the Unix epoch"));
}

TEST(IdleWatcher, TheThreadTicksAndStopsWithTheLastCopy) {
  IdleEnv env;
  auto& m = env.loaded(ModelUnloadTimeout::Sec15, 10ms);
  env.wall.advance(20'000);
  EXPECT_TRUE(env.events->wait_for("model-state-changed", 1, 10s));
  EXPECT_FALSE(m.current_model());
  env.manager.reset();
  EXPECT_TRUE(env.logged_here(log::Level::debug, "Idle watcher thread shutting down gracefully"));
  EXPECT_TRUE(env.logged_here(log::Level::debug, "Idle watcher thread joined successfully"));
}

TEST(ImmediateUnload, UnloadsAfterATranscriptionUnlessRolling) {
  IdleEnv env;
  auto& m = env.loaded(ModelUnloadTimeout::Immediately);
  m.rolling_runs().store(1);
  m.unload_if_immediate("transcription");
  EXPECT_TRUE(m.current_model());
  m.rolling_runs().store(0);
  m.unload_if_immediate("transcription");
  EXPECT_FALSE(m.current_model());
  EXPECT_TRUE(env.logged_here(log::Level::info, "Immediately unloading model after transcription"));
  m.unload_if_immediate("empty audio");  // nothing loaded
  EXPECT_EQ(env.unloads(), 1u);

  IdleEnv other;
  auto& kept = other.loaded(ModelUnloadTimeout::Min5);
  kept.unload_if_immediate("transcription");
  EXPECT_TRUE(kept.current_model());
}

TEST(Events, PayloadsKeepTheirKeysAndOrder) {
  EXPECT_EQ(model_state_payload({"loading_failed", "m", "M", "boom"}).dump(),
            R"({"event_type":"loading_failed","model_id":"m","model_name":"M","error":"boom"})");
  EXPECT_EQ(model_state_payload({"unloaded", {}, {}, {}}).dump(),
            R"({"event_type":"unloaded","model_id":null,"model_name":null,"error":null})");
  EXPECT_EQ(stream_text_payload({"hello", " wor"}).dump(), R"({"committed":"hello","tentative":" wor"})");
  EXPECT_EQ(stream_phase_payload({StreamPhase::Working, StreamWorkKind::Transcribing}).dump(),
            R"({"phase":"working","kind":"transcribing"})");
  EXPECT_EQ(stream_phase_payload({StreamPhase::Working, StreamWorkKind::Polishing}).dump(),
            R"({"phase":"working","kind":"polishing"})");
}

TEST(Events, StreamTypesAreDescribedForThePages) {
  commands::TypeMap map;
  describe_stream_types(map);
  auto named = [&](const std::string& name) { return map.at(commands::type_key(name)).value(); };
  const auto text = std::get<commands::RecordShape>(named("StreamTextEvent").shape);
  ASSERT_EQ(text.fields.size(), 2u);
  EXPECT_EQ(text.fields[0].name, "committed");
  EXPECT_TRUE(named("StreamTextEvent").doc.starts_with("Live transcription snapshot emitted to the overlay"));
  const auto phase_event = std::get<commands::RecordShape>(named("StreamPhaseEvent").shape);
  ASSERT_EQ(phase_event.fields.size(), 2u);
  EXPECT_TRUE(phase_event.fields[1].optional);
  EXPECT_EQ(phase_event.fields[1].doc, "Present only when `phase` is `Working`.");
  const auto phases = std::get<commands::EnumShape>(named("StreamPhase").shape);
  ASSERT_EQ(phases.variants.size(), 2u);
  EXPECT_EQ(phases.variants[1].doc, "Finalizing or post-processing — show a spinner.");
  const auto kinds = std::get<commands::EnumShape>(named("StreamWorkKind").shape);
  EXPECT_EQ(kinds.variants[0].name, "transcribing");
  EXPECT_EQ(kinds.variants[1].name, "polishing");
}

}  // namespace
}  // namespace vireth::transcription
