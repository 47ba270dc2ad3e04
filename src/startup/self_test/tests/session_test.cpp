// The self-tests' decode on the loaded model, on the real engine with the trained model: its
// errors, the busy wait behind a live stream on the manual clock, and cancels before and during
// a run.
#include "startup/self_test/session.h"

#include <thread>

#include "startup/self_test/tests/fixture.h"

namespace vireth::self_test {
namespace {

using namespace std::chrono_literals;
using testing::SelfTestEnv;
namespace tb = transcribe::binding;

struct SelfTestSession : SelfTestEnv {
  void SetUp() override {
    SelfTestEnv::SetUp();
    if (IsSkipped()) return;
    make();
  }
  // A scripted streaming model loaded in place of the trained one (which does not stream).
  void load_streaming_model() {
    add_model("live", transcription::testing::streaming_spec());
    make();
    auto loaded = manager->load_model("live");
    ASSERT_TRUE(loaded) << loaded.error();
  }
  // A live stream on the loaded model, held for as long as the result lives.
  std::pair<tb::Session, tb::Stream> hold_with_stream() {
    auto native = manager->native_model();
    EXPECT_TRUE(native && *native);
    auto session = (*native)->model.new_session({});
    EXPECT_TRUE(session) << session.error().text();
    auto stream = session->begin_stream(tb::RunOptions{});
    EXPECT_TRUE(stream) << stream.error().text();
    return {std::move(*session), std::move(*stream)};
  }
  std::chrono::nanoseconds slept(const runtime::ManualClock& clock) {
    std::chrono::nanoseconds total{0};
    for (const auto d : clock.sleeps()) total += d;
    return total;
  }
};

TEST_F(SelfTestSession, DecodesTwiceAndTimesTheSecondRun) {
  load();
  const auto samples = speech();
  const auto run = run_selftest_transcription(*manager, samples, 2, std::make_shared<std::atomic<bool>>(false));
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->model_id, "trained");
  EXPECT_EQ(run->backend, "CPU");
  EXPECT_DOUBLE_EQ(run->audio_seconds, static_cast<double>(samples.size()) / 16000.0);
  EXPECT_GT(run->compute_seconds, 0.0);
  EXPECT_EQ(manager->rolling_runs().load(), 0u) << "the model is in use only during the call";
}

TEST_F(SelfTestSession, WithoutALoadedModelFailsAtOnce) {
  runtime::ManualClock clock;
  const auto run = run_selftest_transcription(*manager, speech(), 0, nullptr, clock);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error(), "no model to measure (no model is loaded yet)");
  EXPECT_TRUE(clock.sleeps().empty());
  EXPECT_EQ(manager->rolling_runs().load(), 0u);
}

TEST_F(SelfTestSession, ALiveStreamLongerThanTheLimitLeavesTheModelBusy) {
  load_streaming_model();
  const auto held = hold_with_stream();
  const struct {
    double seconds;
    std::chrono::seconds limit;
  } cases[] = {{20.0, 80s}, {0.0, 60s}};  // 4 times the audio; 60 s for no audio
  for (const auto& c : cases) {
    runtime::ManualClock clock;
    auto samples = repeated(speech(), c.seconds);
    samples.resize(static_cast<std::size_t>(c.seconds * 16000));
    const auto run = run_selftest_transcription(*manager, samples, 0, nullptr, clock);
    ASSERT_FALSE(run) << c.seconds;
    EXPECT_TRUE(run.error().starts_with("The model was still busy after ")) << run.error();
    EXPECT_EQ(slept(clock), c.limit) << c.seconds;
    const auto sleeps = clock.sleeps();
    ASSERT_FALSE(sleeps.empty());
    EXPECT_EQ(sleeps.front(), 50ms);
    EXPECT_LE(*std::max_element(sleeps.begin(), sleeps.end()), 500ms);
  }
}

TEST_F(SelfTestSession, ACancelBeforeARunStopsTheCallBeforeIt) {
  load_streaming_model();
  const auto held = hold_with_stream();  // a run would have to wait
  runtime::ManualClock clock;
  const auto run = run_selftest_transcription(*manager, speech(), 0, std::make_shared<std::atomic<bool>>(true), clock);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error(), "the self-test was cancelled");
  EXPECT_TRUE(clock.sleeps().empty()) << "no run was tried";
}

// A dictation starting just after the warm-up run: the timed run is never tried (it would end
// inside the engine, through the session's abort callback, with the binding's abort error).
TEST_F(SelfTestSession, ACancelBetweenTheRunsStopsTheCallBeforeTheTimedRun) {
  load();
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  engine_abort::register_self_test(cancel);
  int warm_ups = 0;
  const auto run = run_selftest_transcription(*manager, speech(), 1, cancel, runtime::steady_clock(), [&] {
    ++warm_ups;
    engine_abort::cancel_self_test();
  });
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error(), "the self-test was cancelled");
  EXPECT_EQ(warm_ups, 1);
  EXPECT_EQ(manager->rolling_runs().load(), 0u);
}

// A dictation starting during a decode cancels the registered self-test, and the engine abandons
// the decode in progress.
TEST_F(SelfTestSession, ACancelDuringARunEndsItInsideTheEngine) {
  load();
  const auto samples = repeated(speech(), 120.0);
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  engine_abort::register_self_test(cancel);
  std::thread dictation([&] {
    while (manager->rolling_runs().load() == 0) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms);
    engine_abort::cancel_self_test();
  });
  const auto run = run_selftest_transcription(*manager, samples, 1, cancel);
  dictation.join();
  ASSERT_FALSE(run);
  EXPECT_TRUE(run.error().starts_with("transcribe transcription failed: ")) << run.error();
  EXPECT_EQ(manager->rolling_runs().load(), 0u);
}

}  // namespace
}  // namespace vireth::self_test
