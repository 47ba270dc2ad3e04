// The orderly quit with real step threads: what is logged, what counts as not finished, when
// the model is unloaded, and that nothing waits past the one deadline.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "core/logging/log.h"
#include "shell/quit/quit.h"

namespace vireth::quit {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

QuitStep step(std::string label, std::function<bool(Deadline)> body) { return QuitStep{std::move(label), std::move(body)}; }
QuitStep done(std::string label) { return step(std::move(label), [](Deadline) { return true; }); }

// The messages of the quit's log lines with every "after N ms" / "in N ms" number removed.
std::vector<std::string> lines(const log::Capture& capture) {
  std::vector<std::string> out;
  for (const auto& r : capture.records(kLogTarget)) {
    std::string m = r.message;
    for (const std::string marker : {" after ", " in "}) {
      const auto at = m.rfind(marker);
      const auto ms = m.find(" ms", at == std::string::npos ? 0 : at);
      if (at != std::string::npos && ms != std::string::npos) m.erase(at + marker.size(), ms - at - marker.size());
    }
    out.push_back(std::string(log::level_name(r.level)) + " " + m);
  }
  return out;
}

TEST(QuitApp, AllStepsDoneUnloadsTheModel) {
  log::Capture capture;
  int unload_calls = 0;
  bool abort_asked = false;
  QuitServices services;
  services.stopping = done("stopping");
  services.abort_speed_selftest = [&] { abort_asked = true; };
  // The slow step ends after the other two have reported (on a loaded machine their threads may
  // start later than a fixed sleep would allow), within the quit's deadline.
  services.transcription = step("transcription", [&capture](Deadline) {
    const auto until = Clock::now() + 5s;
    while (capture.records(kLogTarget).size() < 2 && Clock::now() < until) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(20ms);
    return true;
  });
  services.ai_editor = done("ai editor");
  services.unload_model = [&] { return ++unload_calls >= 3; };  // settles on the third look
  EXPECT_TRUE(quit_app(std::move(services), Clock::now()));
  EXPECT_TRUE(quitting.load());
  EXPECT_TRUE(abort_asked);
  EXPECT_EQ(unload_calls, 3);
  auto got = lines(capture);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got.back(), "INFO Exit: teardown done in  ms");
  // The slow step reports last.
  EXPECT_EQ(got[2], "INFO Exit: transcription done after  ms");
}

TEST(QuitApp, UnfinishedStepsAreListedAndTheUnloadSkipped) {
  struct Case {
    const char* name;
    Clock::duration started_ago;  // the deadline is 10 s after the quit start
    std::vector<QuitStep> steps;
    std::string warning;
  };
  const auto stuck = [](Deadline) {
    std::this_thread::sleep_for(2s);
    return true;
  };
  const auto fails = [](Deadline) -> bool { throw std::runtime_error("lost"); };
  std::vector<Case> cases = {
      {"reported not done", 0s, {done("stopping"), step("transcription", [](Deadline) { return false; })},
       "WARN Exit: transcription not finished after  ms; exiting without the engine teardown"},
      {"past the deadline", 9700ms, {done("stopping"), step("transcription", stuck), step("ai editor", stuck)},
       "WARN Exit: transcription, ai editor not finished after  ms; exiting without the engine teardown"},
      {"ended without a report", 0s, {step("stopping", fails), done("ai editor")},
       "WARN Exit: stopping not finished after  ms; exiting without the engine teardown"},
      {"deadline already passed", 11s, {step("stopping", stuck), step("transcription", stuck)},
       "WARN Exit: stopping, transcription not finished after  ms; exiting without the engine teardown"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    log::Capture capture;
    QuitServices services;
    for (auto& s : c.steps) {
      if (s.label == "stopping") services.stopping = std::move(s);
      else if (s.label == "transcription") services.transcription = std::move(s);
      else services.ai_editor = std::move(s);
    }
    bool unloaded = false;
    services.unload_model = [&] { return unloaded = true; };
    const auto begun = Clock::now();
    EXPECT_FALSE(quit_app(std::move(services), begun - c.started_ago));
    EXPECT_LT(Clock::now() - begun, 1s);  // never waits past the deadline
    EXPECT_FALSE(unloaded);
    EXPECT_EQ(lines(capture).back(), c.warning);
  }
}

TEST(QuitApp, AnUnloadThatNeverSettlesIsReported) {
  log::Capture capture;
  QuitServices services;
  std::vector<std::string> order;
  services.before_recording = [&] { order.push_back("closed"); };
  services.recording = step("recording", [](Deadline) { return true; });
  services.unload_model = [] { return false; };
  EXPECT_FALSE(quit_app(std::move(services), Clock::now() - 9900ms));
  EXPECT_EQ(order, std::vector<std::string>{"closed"});
  EXPECT_EQ(lines(capture).back(), "WARN Exit: model unload not finished after  ms; exiting without the engine teardown");
}

}  // namespace
}  // namespace vireth::quit
