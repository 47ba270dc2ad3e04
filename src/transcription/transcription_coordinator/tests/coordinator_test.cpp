// The coordinator's state machine driven step by step: scripted dictation actions, a clock the
// test moves, and the state reported after every handled message.
#include <gtest/gtest.h>

#include "core/logging/log.h"
#include "transcription/transcription_coordinator/coordinator.h"
#include "audio/voice/natural/synthesis/worker.h"
#include "audio/voice/reading_aloud.h"

namespace vireth::coordinator {
namespace {

using namespace std::chrono_literals;
using log::Level;

// A dictation action that records its calls and turns the microphone on and off.
class ScriptedAction final : public ShortcutAction {
 public:
  explicit ScriptedAction(std::atomic<bool>& recording) : recording_(recording) {}
  void start(std::string_view binding, std::string_view source) override {
    add("start " + std::string(binding) + " " + std::string(source));
    if (throw_on_start) throw std::runtime_error("scripted failure");
    recording_ = mic_works;
  }
  void stop(std::string_view binding, std::string_view source) override {
    add("stop " + std::string(binding) + " " + std::string(source));
    recording_ = false;
  }
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  bool mic_works = true;
  bool throw_on_start = false;

 private:
  void add(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  std::atomic<bool>& recording_;
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

struct Rig {
  runtime::ManualClock clock;
  log::Capture logs{Level::trace};
  std::atomic<bool> recording{false};
  ScriptedAction action{recording};
  runtime::Channel<std::string> handled;
  FinishSignalSlot slot;
  std::atomic<bool> reading{false};
  std::atomic<int> reading_stops{0};
  std::atomic<bool> page_read{false};
  std::atomic<int> page_reads_finished{0};
  std::atomic<int> resets{0};
  std::optional<TranscriptionCoordinator> c;

  Rig() {
    CoordinatorServices s;
    s.find_action = [this](std::string_view b) -> ShortcutAction* {
      return b == "transcribe" || b == "command" ? &action : nullptr;
    };
    s.is_recording = [this] { return std::optional<bool>(recording.load()); };
    s.reading_aloud = [this] { return reading.load(); };
    s.stop_reading_aloud = [this] { ++reading_stops; };
    s.page_read_waiting = [this] { return page_read.load(); };
    s.finish_page_read = [this] { ++page_reads_finished; };
    s.reset_tray_and_overlay = [this] { ++resets; };
    s.clock = &clock;
    s.finish_slot = &slot;
    s.on_handled = [this](std::string_view state) { handled.send(std::string(state)); };
    c.emplace(TranscriptionCoordinator::create(std::move(s)).value());
  }
  ~Rig() { c.reset(); }

  std::string next_state() {
    auto got = handled.receive_for(5s);
    return std::holds_alternative<std::string>(got) ? std::get<std::string>(got) : "(nothing)";
  }
  // Nothing handled within a short wait.
  bool quiet() { return !std::holds_alternative<std::string>(handled.receive_for(300ms)); }
  bool logged(Level level, std::string_view message) const { return logs.contains(level, kLogTarget, message); }
};

// One step: what is sent, how far the clock moves first, the state after, a line expected in the log.
struct Step {
  enum Kind { Press, Release, Cancel, CancelActive, Finished } kind;
  std::string binding;
  std::string source;
  bool ptt;
  std::chrono::milliseconds advance;
  std::string state;
  std::string log = {};
};

void play(Rig& rig, const std::vector<Step>& steps) {
  for (size_t i = 0; i < steps.size(); ++i) {
    const auto& s = steps[i];
    rig.clock.advance(s.advance);
    switch (s.kind) {
      case Step::Press: rig.c->send(s.binding, s.source, true, s.ptt); break;
      case Step::Release: rig.c->send(s.binding, s.source, false, s.ptt); break;
      case Step::Cancel: rig.c->send_cancel(false); break;
      case Step::CancelActive: rig.c->send_cancel(true); break;
      case Step::Finished: rig.c->send_finished(); break;
    }
    EXPECT_EQ(rig.next_state(), s.state) << "step " << i;
    if (!s.log.empty()) {
      const auto records = rig.logs.records(kLogTarget);
      EXPECT_TRUE(std::any_of(records.begin(), records.end(), [&](const log::Record& r) { return r.message == s.log; }))
          << "step " << i << " lacks: " << s.log;
    }
  }
}

// A copy keeps the thread serving.
void play_one_press(const TranscriptionCoordinator& c, Rig& rig) {
  c.send("transcribe", "k", true, false);
  EXPECT_EQ(rig.next_state(), "Recording");
}

TEST(Coordinator, ToggleMode) {
  Rig rig;
  play(rig, {
                {Step::Press, "transcribe", "ctrl+space", false, 100ms, "Recording"},
                {Step::Press, "command", "ctrl+k", false, 100ms, "Recording",
                 "Shortcut press ignored: another recording is running"},
                {Step::Release, "transcribe", "ctrl+space", false, 100ms, "Recording"},
                {Step::Press, "transcribe", "ctrl+space", false, 9800ms, "Finishing"},
                {Step::Press, "transcribe", "ctrl+space", false, 1500ms, "Finishing",
                 "Shortcut press ignored: the last dictation is still finishing (1500 ms since stop; back to Ready "
                 "in 58 s at the latest)"},
                {Step::Cancel, "", "", false, 0ms, "Finishing"},
                {Step::CancelActive, "", "", false, 0ms, "Finishing"},
                {Step::Finished, "", "", false, 0ms, "Ready"},
                {Step::Press, "command", "SIGUSR1", false, 100ms, "Recording"},
                {Step::Cancel, "", "", false, 0ms, "Ready"},
                {Step::CancelActive, "", "", false, 0ms, "Ready"},
            });
  EXPECT_EQ(rig.action.calls(), (std::vector<std::string>{"start transcribe ctrl+space", "stop transcribe ctrl+space",
                                                           "start command SIGUSR1"}));
}

TEST(Coordinator, PushToTalk) {
  Rig rig;
  play(rig, {
                {Step::Press, "transcribe", "ctrl+space", true, 100ms, "Recording"},
                {Step::Press, "transcribe", "ctrl+space", true, 100ms, "Recording"},
                {Step::Release, "command", "ctrl+k", true, 100ms, "Recording"},
                {Step::Release, "transcribe", "ctrl+space", false, 100ms, "Recording"},
                {Step::Release, "transcribe", "ctrl+space", true, 100ms, "Finishing"},
                {Step::Press, "transcribe", "ctrl+space", true, 100ms, "Finishing"},
                {Step::Finished, "", "", false, 0ms, "Ready"},
            });
  EXPECT_EQ(rig.action.calls(), (std::vector<std::string>{"start transcribe ctrl+space", "stop transcribe ctrl+space"}));
  EXPECT_FALSE(rig.logged(Level::info, "Shortcut press ignored: another recording is running"));
  const auto records = rig.logs.records(kLogTarget);
  EXPECT_FALSE(std::any_of(records.begin(), records.end(), [](const log::Record& r) {
    return r.message.starts_with("Shortcut press ignored: the last dictation is still finishing");
  }));
}

TEST(Coordinator, DebounceCountsFromTheLastAcceptedPress) {
  Rig rig;
  play(rig, {
                {Step::Press, "transcribe", "k", false, 1000ms, "Recording"},
                {Step::Press, "transcribe", "k", false, 20ms, "Recording", "Debounced press for 'transcribe'"},
                {Step::Press, "transcribe", "k", false, 20ms, "Finishing"},
            });
}

TEST(Coordinator, AnswerCardMicStopsTheRecordingInProgress) {
  Rig rig;
  play(rig, {
                {Step::Press, "transcribe", "ctrl+space", false, 100ms, "Recording"},
                {Step::Press, "command", "answer_card", false, 100ms, "Finishing",
                 "Answer card: the mic button stopped the recording in progress"},
            });
  EXPECT_EQ(rig.action.calls().back(), "stop transcribe answer_card");
}

TEST(Coordinator, StartsThatRecordNothingAndUnknownBindingsStayReady) {
  Rig rig;
  rig.action.mic_works = false;
  play(rig, {
                {Step::Press, "transcribe", "k", false, 100ms, "Ready",
                 "Start for 'transcribe' did not begin recording; staying idle"},
                {Step::Press, "nope", "k", false, 100ms, "Ready", "No action in ACTION_MAP for 'nope'"},
            });
  rig.action.mic_works = true;
  play(rig, {{Step::Press, "transcribe", "k", false, 100ms, "Recording"}});
}

TEST(Coordinator, AFailingActionIsLoggedAndTheCoordinatorKeepsServing) {
  Rig rig;
  rig.action.throw_on_start = true;
  play(rig, {{Step::Press, "transcribe", "k", false, 100ms, "Ready",
              "Transcription coordinator panicked: scripted failure"}});
  rig.action.throw_on_start = false;
  play(rig, {{Step::Press, "transcribe", "k", false, 100ms, "Recording"}});
}

TEST(Coordinator, DeadlineReturnsToReadyAndFiresTheSignalOnce) {
  Rig rig;
  auto signal = rig.slot.arm();
  play(rig, {
                {Step::Press, "transcribe", "k", false, 100ms, "Recording"},
                {Step::Press, "transcribe", "k", false, 30s, "Finishing"},  // 30 s recorded: 120 s deadline
            });
  rig.clock.advance(119s);
  EXPECT_TRUE(rig.quiet());  // 1 s before the deadline
  rig.clock.advance(1s);
  EXPECT_EQ(rig.next_state(), "Ready");  // the deadline
  EXPECT_EQ(rig.next_state(), "Ready");  // the fired signal's Finished
  EXPECT_TRUE(rig.logged(Level::warn, "Dictation pipeline: no finish signal 120 s after stop; back to Ready (the "
                                      "recording stays saved)"));
  EXPECT_TRUE(signal->fired.load());
  for (int i = 0; i < 100 && rig.resets == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(rig.resets, 1);
  // The pipeline ending later sends nothing more.
  release_finish_signal(&*rig.c, rig.slot, signal);
  EXPECT_TRUE(rig.quiet());
}

TEST(Coordinator, DeadlineLeavesTheTrayToANewRecording) {
  Rig rig;
  play(rig, {
                {Step::Press, "transcribe", "k", false, 100ms, "Recording"},
                {Step::Press, "transcribe", "k", false, 10s, "Finishing"},
            });
  rig.recording = true;  // another path holds the microphone
  rig.clock.advance(60s);
  EXPECT_EQ(rig.next_state(), "Ready");
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(rig.resets, 0);
  EXPECT_TRUE(rig.logged(Level::warn, "Dictation pipeline: no finish signal 60 s after stop; back to Ready (the "
                                      "recording stays saved)"));
}

TEST(Coordinator, PipelineSignalSendsFinishedOnce) {
  Rig rig;
  play(rig, {
                {Step::Press, "transcribe", "k", false, 100ms, "Recording"},
                {Step::Press, "transcribe", "k", false, 1s, "Finishing"},
            });
  auto signal = rig.slot.arm();
  auto replaced = rig.slot.arm();  // a new dictation's signal releases the old one unfired
  EXPECT_FALSE(signal->fired.load());
  release_finish_signal(&*rig.c, rig.slot, replaced);
  EXPECT_EQ(rig.next_state(), "Ready");
  EXPECT_FALSE(rig.slot.take());
  release_finish_signal(&*rig.c, rig.slot, replaced);
  fire_pending_coordinator_signal(&*rig.c, rig.slot);  // empty slot: nothing
  EXPECT_TRUE(rig.quiet());
}

TEST(Coordinator, ReadingAloudTakesThePressesForTwoSeconds) {
  Rig rig;
  rig.reading = true;
  play(rig, {
                {Step::Press, "transcribe", "k", false, 100ms, "Ready", "Shortcut: the press stopped the reading aloud"},
                {Step::Press, "transcribe", "k", false, 1500ms, "Ready"},
                {Step::Press, "transcribe", "k", false, 500ms, "Recording",
                 "Shortcut: the reading aloud did not stop after a press; recording anyway"},
            });
  EXPECT_EQ(rig.reading_stops, 3);
  EXPECT_EQ(rig.action.calls().size(), 1u);
}

TEST(Coordinator, PressesFinishAWaitingPageRead) {
  Rig rig;
  play(rig, {
                {Step::Press, "transcribe", "k", false, 100ms, "Recording"},
                {Step::Press, "transcribe", "k", false, 100ms, "Finishing"},
            });
  rig.page_read = true;
  play(rig, {
                {Step::Press, "command", "k", true, 100ms, "Finishing"},
                {Step::Press, "command", "k", false, 100ms, "Finishing", "Press for 'command' finished a screen read"},
            });
  EXPECT_EQ(rig.page_reads_finished, 2);
}

TEST(Coordinator, TheThreadEndsWithTheLastCopy) {
  Rig rig;
  auto copy = *rig.c;
  rig.c.reset();
  play_one_press(copy, rig);
  copy = TranscriptionCoordinator::create({}).value();  // the rig's coordinator is gone now
  EXPECT_TRUE(rig.logged(Level::debug, "Transcription coordinator exited"));
}

TEST(Coordinator, StopsTheProcessReadingAloudByDefault) {
  voice::PLAYBACK_STATE = voice::kPlaybackSpeaking;
  const auto counter = voice::READING_COUNTER.load();
  std::atomic<bool> recording{false};
  ScriptedAction action(recording);
  runtime::Channel<std::string> handled;
  CoordinatorServices s;
  s.find_action = [&](std::string_view) -> ShortcutAction* { return &action; };
  s.on_handled = [&](std::string_view state) { handled.send(std::string(state)); };
  {
    auto c = TranscriptionCoordinator::create(std::move(s)).value();
    c.send("transcribe", "k", true, false);
    ASSERT_TRUE(std::holds_alternative<std::string>(handled.receive_for(5s)));
  }
  EXPECT_EQ(voice::READING_COUNTER.load(), counter + 1);
  EXPECT_EQ(voice::existing_voice_worker(), nullptr);  // a stop never creates the worker
  EXPECT_TRUE(action.calls().empty());
  voice::PLAYBACK_STATE = voice::kPlaybackIdle;
}

TEST(FinishingDeadline, IsFourTimesTheRecordingAndAtLeastAMinute) {
  EXPECT_EQ(finishing_deadline(10s), 60s);
  EXPECT_EQ(finishing_deadline(30s), 120s);
  EXPECT_EQ(finishing_deadline(0s), 60s);
  EXPECT_EQ(finishing_deadline(runtime::Clock::duration::max() / 2), runtime::Clock::duration::max());
}

}  // namespace
}  // namespace vireth::coordinator
