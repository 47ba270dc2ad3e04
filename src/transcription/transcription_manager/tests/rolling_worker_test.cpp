// The rolling segment worker on the real engine: decoding while recording, queueing while the
// model loads, the stop before the model is ready, the queue cap, a model change, a second
// finish; the busy retries on a clock the test owns.
#include "models/model_manager/recording_file.h"
#include "transcription/transcription_manager/rolling_worker.h"
#include "transcription/transcription_manager/tests/fixture.h"
#include "transcription/stitcher/stitched_session.h"

namespace vireth::transcription {
namespace {

using namespace std::chrono_literals;
using testing::TranscriptionEnv;
namespace tb = transcribe::binding;

std::unique_ptr<stitcher::RollingAssembler> stitched() {
  return std::make_unique<stitcher::StitchedSession>(std::make_shared<stitcher::RollingProgress>(), true);
}

constexpr const char* kSaid = "good morning everyone the meeting starts at noon";

struct RollingEnv : TranscriptionEnv {
  std::string id;
  std::vector<float> speech;
  RollingEnv() {
    id = add_model("tiny");
    update([&](settings::AppSettings& s) { s.selected_model = id; });
    make();
    speech = speak(kSaid, dir / "spoken.wav");
    if (speech.empty()) speech.assign(16000, 0.0f);
  }
  settings::AppSettings settings() { return store.get_settings().value(); }
  bool send(RollingHandle& h, const std::vector<float>& segment) {
    h.counters->segments_sent += 1;
    h.counters->samples_sent += segment.size();
    return h.segment_sender(segment);
  }
};

TEST(RollingWorker, DecodesSegmentsWhileRecordingAndFinishes) {
  RollingEnv env;
  ASSERT_TRUE(env.manager->load_model(env.id).has_value());
  auto h = start_rolling(*env.manager, env.settings(), stitched());
  ASSERT_TRUE(h.worker);
  EXPECT_FALSE(h.pending_model_id);
  ASSERT_TRUE(env.send(h, env.speech));
  auto text = finish_rolling(h, std::vector<float>(8000, 0.0f), 60s);
  ASSERT_TRUE(text.has_value()) << text.error();
  if (!testing::trained_model().empty()) {
    // The words said, the trained model's own errors allowed: five of the eight, the errors it
    // makes on this audio ("Goodmorning everyon the meeting starts atnoon.": "good morning" and
    // "at noon" run together, "everyone" a sound short in this voice). A lost or repeated segment
    // still fails: either adds at least two errors.
    EXPECT_LE(vireth::test_fixtures::word_errors(*text, kSaid), 5u) << *text;
  }
  EXPECT_GT(h.status->decoded_samples.load(), 0u);
  EXPECT_EQ(env.manager->rolling_runs().load(), 0u);
  const auto records = env.logs.records(kLogTarget);
  EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const log::Record& r) {
    return r.message.starts_with("Rolling transcription worker started on model 'tiny': waited ");
  }));
  EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const log::Record& r) {
    return r.message.starts_with("Rolling transcription finished, waited ") &&
           r.message.find("1 segment(s) sealed while recording (onset 0, quiet 0, forced 0) plus a 0.50s tail") !=
               std::string::npos;
  }));
  // The engine slot was never touched.
  EXPECT_TRUE(env.manager->lock_engine()->has_value());
  EXPECT_EQ(finish_rolling(h, {}, 1s).error(), "Rolling transcription was already finished or shut down");
}

TEST(RollingWorker, QueuesWhileTheModelLoads) {
  RollingEnv env;
  auto guard = env.manager->try_begin_loading();
  auto h = start_rolling(*env.manager, env.settings(), stitched());
  ASSERT_TRUE(h.worker);
  EXPECT_EQ(h.pending_model_id, env.id);
  ASSERT_TRUE(env.send(h, env.speech));
  ASSERT_TRUE(env.send(h, env.speech));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(h.status->queued_samples.load(), 2 * env.speech.size());
  guard.reset();
  ASSERT_TRUE(env.manager->load_model(env.id).has_value());
  auto text = finish_rolling(h, {}, 60s);
  ASSERT_TRUE(text.has_value()) << text.error();
  const auto records = env.logs.records(kLogTarget);
  EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const log::Record& r) {
    return r.message.find("for the model, 2 segment(s) (") != std::string::npos;
  }));
  EXPECT_EQ(h.status->queued_samples.load(), 0u);
}

TEST(RollingWorker, AStopBeforeTheModelIsReadyFails) {
  RollingEnv env;
  auto h = start_rolling(*env.manager, env.settings(), stitched());
  ASSERT_TRUE(h.worker);
  const auto result = finish_rolling(h, env.speech, 10s);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().starts_with("the model was not ready by stop (no model is loaded yet; waited "))
      << result.error();
}

TEST(RollingWorker, TooMuchAudioQueuedAbandonsTheRolling) {
  RollingEnv env;
  auto guard = env.manager->try_begin_loading();
  auto h = start_rolling(*env.manager, env.settings(), stitched());
  const std::vector<float> minute(60 * 16000, 0.0f);
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(env.send(h, minute));
  for (int i = 0; i < 200 && !h.status->failed.load(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(h.status->failed.load());
  EXPECT_TRUE(env.send(h, minute));  // still drained
  const std::string reason = "360.0s of audio queued while waiting for the model, over the 300s cap";
  EXPECT_EQ(finish_rolling(h, {}, 10s).error(), reason);
  EXPECT_TRUE(env.logged_here(log::Level::warn, "Rolling transcription abandoned while recording (" + reason +
                                                    "); the full recording will be transcribed at stop"));
}

TEST(RollingWorker, AModelChangeDuringTheRecordingIsAnError) {
  RollingEnv env;
  const auto other = env.add_model("other", {.seed = 5});
  env.models_manager->rescan_models();
  ASSERT_TRUE(env.manager->load_model(env.id).has_value());
  auto h = start_rolling(*env.manager, env.settings(), stitched());
  ASSERT_TRUE(env.send(h, env.speech));
  for (int i = 0; i < 500 && env.manager->rolling_runs().load() == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(env.manager->rolling_runs().load(), 1u);  // the worker took the first model
  ASSERT_TRUE(env.manager->load_model(other).has_value());
  const auto result = finish_rolling(h, {}, 60s);
  ASSERT_FALSE(result.has_value()) << *result;
  EXPECT_EQ(result.error(), "The transcription model changed during the recording");
}

TEST(RollingWorker, NotArmedWithoutASpeechEngineModel) {
  RollingEnv env;
  env.update([](settings::AppSettings& s) { s.selected_model = "unknown"; });
  auto h = start_rolling(*env.manager, env.settings(), stitched());
  EXPECT_FALSE(h.worker);
  EXPECT_TRUE(env.logged_here(log::Level::info, "Rolling transcription not armed: 'unknown' is not in the model registry"));
  EXPECT_EQ(finish_rolling(h, {}, 1s).error(), "Rolling transcription was already finished or shut down");

  ASSERT_TRUE(env.manager->load_model(env.id).has_value());
  auto armed = start_rolling(*env.manager, env.settings(), stitched());
  shutdown_rolling(armed);
  EXPECT_FALSE(armed.segment_sender);
  EXPECT_EQ(finish_rolling(armed, {}, 1s).error(), "Rolling transcription was already finished or shut down");
}

// A decoding state that fails outside the engine call: when the model is taken (before any
// segment) or when the session is opened (after segments were queued).
struct FailingEngine final : RollingSegmentEngine {
  bool fail_on_take;
  explicit FailingEngine(bool on_take) : fail_on_take(on_take) {}
  std::expected<void, NotReady> take_model() override {
    if (fail_on_take) throw std::runtime_error("no model record");
    return {};
  }
  std::optional<std::string> taken_model_id() const override { return "tiny"; }
  bool taken_model_is_whisper() const override { return false; }
  std::expected<void, std::string> open_session() override { throw std::runtime_error("session table corrupt"); }
  stitcher::DecodeResult run_segment(std::span<const float>) override { return stitcher::Decoded{"never", {}}; }
};

TEST(RollingWorker, AWorkerFailingOutsideTheEngineCallIsReportedAtJoin) {
  const struct {
    bool on_take;
    std::string reason;
  } cases[] = {{true, "no model record"}, {false, "session table corrupt"}};
  for (const auto& c : cases) {
    RollingEnv env;
    auto h = start_rolling_on(*env.manager, env.settings(), stitched(), std::make_unique<FailingEngine>(c.on_take),
                              std::make_shared<std::atomic<bool>>(false), std::nullopt);
    ASSERT_TRUE(h.worker);
    env.send(h, env.speech);  // may already meet a closed channel
    const auto result = finish_rolling(h, env.speech, 10s);
    ASSERT_FALSE(result.has_value()) << c.reason;
    EXPECT_TRUE(result.error() == "Rolling transcription worker exited early" ||
                result.error() == "Rolling transcription worker stopped without a result")
        << result.error();
    EXPECT_TRUE(env.logged_here(log::Level::error, "Rolling transcription worker panicked: " + c.reason)) << c.reason;
    EXPECT_EQ(env.manager->rolling_runs().load(), 0u);
  }
}

TEST(RollingWorker, BusyRunsRetryWithGrowingPausesUntilTheAllowance) {
  runtime::ManualClock clock;
  int attempts = 0;
  const auto busy = [&]() -> std::expected<stitcher::Decoded, tb::BindingError> {
    ++attempts;
    return std::unexpected(tb::BindingError{tb::ErrorKind::ModelBusy, "a stream is active", nullptr});
  };
  EXPECT_EQ(retry_while_busy(busy, 2s, clock).error(), "The model was still busy after 2s");
  std::vector<runtime::Clock::duration> expected = {50ms, 100ms, 200ms, 400ms, 500ms, 500ms, 250ms};
  EXPECT_EQ(clock.sleeps(), expected);
  EXPECT_EQ(attempts, 8);

  int calls = 0;
  const auto later = [&]() -> std::expected<stitcher::Decoded, tb::BindingError> {
    if (++calls < 3) return std::unexpected(tb::BindingError{tb::ErrorKind::ModelBusy, "busy", nullptr});
    return stitcher::Decoded{"done", std::nullopt};
  };
  EXPECT_EQ(retry_while_busy(later, 60s, clock)->text, "done");
  const auto broken = [&]() -> std::expected<stitcher::Decoded, tb::BindingError> {
    return std::unexpected(tb::BindingError{tb::ErrorKind::Backend, "boom", nullptr});
  };
  EXPECT_EQ(retry_while_busy(broken, 60s, clock).error(), "transcribe transcription failed: backend error: boom");
}

TEST(RollingWorker, DurationsAreWrittenWithTheirUnit) {
  EXPECT_EQ(format_duration(80s), "80s");
  EXPECT_EQ(format_duration(1500ms), "1.5s");
  EXPECT_EQ(format_duration(250ms), "250ms");
  EXPECT_EQ(format_duration(20us), "20µs");
  EXPECT_EQ(format_duration(7ns), "7ns");
}

}  // namespace
}  // namespace vireth::transcription
