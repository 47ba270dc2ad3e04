// The read-aloud stop test on the simulated desktop and the manual clock: the cancel binding's
// chord, the result line, and whole runs against a stand-in voice that reports "speaking" when it
// starts and "idle" a set time after it is stopped by the Escape key, the dictation binding, the
// application's cancel or its own stop.
#include "startup/learn_selftest/readstop.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/settings/defaults.h"
#include "startup/learn_selftest/tests/selftest_app.h"

namespace vireth::learn_selftest {
namespace {

using namespace std::chrono_literals;

TEST(ReadStopChords, EscapeInAnyCaseIsTheEscapeKeyOtherwiseTheGrammar) {
  const KeyChord escape{{}, Key::of(platform::NamedKey::Escape)};
  struct Case {
    std::optional<std::string> binding;  // none: no cancel binding
    std::optional<KeyChord> chord;
  };
  const std::vector<Case> cases = {
      {"escape", escape},
      {"ESCAPE", escape},
      {" escape ", escape},
      {"EsCaPe\t", escape},
      {"ctrl+escape", std::nullopt},  // the grammar has no Escape key
      {"ctrl+x", KeyChord{{Key::of(platform::NamedKey::Control)}, Key::of_char(U'x')}},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    settings::AppSettings s;
    if (c.binding) s.bindings["cancel"].current_binding = *c.binding;
    EXPECT_EQ(read_stop_cancel_chord(s), c.chord) << c.binding.value_or("(none)");
  }
}

TEST(ReadStopLine, CountsOnlyTheRoundsRunAndTheStopsUpTo200Ms) {
  EXPECT_EQ(read_stop_line("esc", ReadStopTally{.times = {200, 201, 90}, .no_idle = 1, .not_started = 2, .not_run = 3}, 9),
            "Read-aloud stop: esc within_200ms=2/6 min=90 median=200 max=201 no_idle=1 not_started=2 not_run=3");
  EXPECT_EQ(read_stop_line("shortcut", ReadStopTally{.not_run = 20}, 20),
            "Read-aloud stop: shortcut within_200ms=0/0 min=- median=- max=- no_idle=0 not_started=0 not_run=20");
}

// The simulated application with a stand-in voice. Every key action runs at once; a press of
// Escape, the dictation binding starting a recording, the application's cancel and the voice's
// own stop each stop a reading that is speaking: "idle" comes `stop_after` later.
class ReadStopRig : public runtime::MainThread {
 public:
  explicit ReadStopRig(const std::string& name) : app(name) {
    host = app.host;
    host.main_thread = this;
    host.events = &bus;
    host.cancel_current_operation = [this] {
      ++app.cancels;
      app.recording = false;
      stop_voice();
    };
    app.put_in_front(20, "editor", "Card doc");
    setenv("VIRETH_SELFTEST_TARGET", "notes", 1);
    setenv("VIRETH_SELFTEST_TITLE", "Card doc", 1);
    setenv("VIRETH_SELFTEST_CARD_ROUNDS", "2", 1);
    voice.start = [this](const SelftestHost&, std::string_view text) {
      EXPECT_EQ(text, kReadStopPassage);
      if (!installed) return false;
      speaking = true;
      app.clock.advance(30ms);
      if (speaks) (void)bus.emit("voice-state", nlohmann::json{{"state", "speaking"}});
      return true;
    };
    voice.stop = [this] { stop_voice(); };
  }
  ~ReadStopRig() override {
    for (const char* name : {"VIRETH_SELFTEST_TARGET", "VIRETH_SELFTEST_TITLE", "VIRETH_SELFTEST_CARD_ROUNDS"}) unsetenv(name);
  }

  void post(std::function<void()> f) override {
    const auto before = key_lines().size();
    const bool was_recording = app.recording;
    app.post(std::move(f));
    const auto lines = key_lines();
    for (auto at = before; at < lines.size(); ++at)
      if (lines[at].find("Escape") != std::string::npos) {
        ++escapes;
        stop_voice();
        break;
      }
    if (!was_recording && app.recording) stop_voice();
  }

  std::vector<std::string> run() {
    ::testing::internal::CaptureStdout();
    run_read_aloud_stop_test(host, voice);
    return testing::printed_lines(::testing::internal::GetCapturedStdout());
  }

  testing::SelftestApp app;
  events::EventBus bus;
  SelftestHost host;
  ReadAloudControls voice;
  bool installed = true, speaks = true, idles = true;
  runtime::Clock::duration stop_after = 120ms;
  std::function<void(int stops)> after_stop;
  int escapes = 0, stops = 0;

 private:
  std::vector<std::string> key_lines() {
    return app.desktop().edit([](platform::SimDesktopState& s) { return s.key_log; });
  }
  void stop_voice() {
    if (!speaking) return;
    speaking = false;
    if (idles) {
      app.clock.advance(stop_after);
      (void)bus.emit("voice-state", nlohmann::json{{"state", "idle"}});
    }
    if (after_stop) after_stop(++stops);
  }
  bool speaking = false;
};

std::string line(std::string_view method, std::string_view rest) { return fmt::format("Read-aloud stop: {} {}", method, rest); }

TEST(ReadStopRun, TwentyRoundsPerMethodInOrderWhenRoundsAreUnset) {
  ReadStopRig rig("readstop-twenty");
  unsetenv("VIRETH_SELFTEST_CARD_ROUNDS");
  const std::string all = "within_200ms=20/20 min=120 median=120 max=120 no_idle=0 not_started=0 not_run=0";
  EXPECT_EQ(rig.run(), (std::vector<std::string>{"Card self-test: waiting up to 20 s for the notes window in front",
                                                 line("esc", all), line("shortcut", all), line("vireth_stop", all)}));
  EXPECT_EQ(rig.escapes, 20) << "the esc rounds did not press Escape";
  EXPECT_EQ(rig.app.cancels, 20) << "each shortcut round cancels its recording once, and only those";
  EXPECT_FALSE(rig.app.recording);
}

TEST(ReadStopRun, WhatEachRoundCounts) {
  struct Case {
    std::string name;
    std::function<void(ReadStopRig&)> set_up;
    std::vector<std::string> lines;  // after the waiting line
    int escapes = 0;
    int cancels = 0;  // the application's cancel: the esc rounds without a chord, and every shortcut round
  };
  const std::string two = "within_200ms=2/2 min=120 median=120 max=120 no_idle=0 not_started=0 not_run=0";
  const std::string none_run = "within_200ms=0/0 min=- median=- max=- no_idle=0 not_started=0 not_run=2";
  const std::vector<Case> cases = {
      {"cancel in capitals", [](ReadStopRig& r) { r.app.set_binding("cancel", "ESCAPE"); },
       {line("esc", two), line("shortcut", two), line("vireth_stop", two)}, 2, 2},
      {"cancel with spaces", [](ReadStopRig& r) { r.app.set_binding("cancel", " escape "); },
       {line("esc", two), line("shortcut", two), line("vireth_stop", two)}, 2, 2},
      // No chord: the esc rounds cancel through the application (two cancels more than the shortcut's).
      {"cancel with a modifier", [](ReadStopRig& r) { r.app.set_binding("cancel", "ctrl+escape"); },
       {line("esc", two), line("shortcut", two), line("vireth_stop", two)}, 0, 4},
      {"idle exactly 200 ms after the stop", [](ReadStopRig& r) { r.stop_after = 200ms; },
       {line("esc", "within_200ms=2/2 min=200 median=200 max=200 no_idle=0 not_started=0 not_run=0"),
        line("shortcut", "within_200ms=2/2 min=200 median=200 max=200 no_idle=0 not_started=0 not_run=0"),
        line("vireth_stop", "within_200ms=2/2 min=200 median=200 max=200 no_idle=0 not_started=0 not_run=0")}, 2, 2},
      {"idle 201 ms after the stop", [](ReadStopRig& r) { r.stop_after = 201ms; },
       {line("esc", "within_200ms=0/2 min=201 median=201 max=201 no_idle=0 not_started=0 not_run=0"),
        line("shortcut", "within_200ms=0/2 min=201 median=201 max=201 no_idle=0 not_started=0 not_run=0"),
        line("vireth_stop", "within_200ms=0/2 min=201 median=201 max=201 no_idle=0 not_started=0 not_run=0")}, 2, 2},
      {"no dictation binding", [](ReadStopRig& r) { r.app.set_binding("transcribe", ""); },
       {line("esc", two), line("shortcut", none_run), line("vireth_stop", two)}, 2, 0},
      {"no voice installed", [](ReadStopRig& r) { r.installed = false; },
       {line("esc", "within_200ms=0/2 min=- median=- max=- no_idle=0 not_started=2 not_run=0"),
        line("shortcut", "within_200ms=0/2 min=- median=- max=- no_idle=0 not_started=2 not_run=0"),
        line("vireth_stop", "within_200ms=0/2 min=- median=- max=- no_idle=0 not_started=2 not_run=0")}, 0, 0},
      {"never speaking", [](ReadStopRig& r) { r.speaks = false; },
       {line("esc", "within_200ms=0/2 min=- median=- max=- no_idle=0 not_started=2 not_run=0"),
        line("shortcut", "within_200ms=0/2 min=- median=- max=- no_idle=0 not_started=2 not_run=0"),
        line("vireth_stop", "within_200ms=0/2 min=- median=- max=- no_idle=0 not_started=2 not_run=0")}, 0, 0},
      {"never idle", [](ReadStopRig& r) { r.idles = false; },
       {line("esc", "within_200ms=0/2 min=- median=- max=- no_idle=2 not_started=0 not_run=0"),
        line("shortcut", "within_200ms=0/2 min=- median=- max=- no_idle=2 not_started=0 not_run=0"),
        line("vireth_stop", "within_200ms=0/2 min=- median=- max=- no_idle=2 not_started=0 not_run=0")}, 2, 2},
      // The target leaves with the esc rounds' last stop: every later round is out of front.
      {"target out of front after the esc rounds",
       [](ReadStopRig& r) {
         r.after_stop = [&r](int stops) {
           if (stops == 2) r.app.put_in_front(30, "other", "Other");
         };
       },
       {line("esc", two), line("shortcut", none_run), line("vireth_stop", none_run)}, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReadStopRig rig("readstop-case");
    c.set_up(rig);
    auto lines = rig.run();
    ASSERT_FALSE(lines.empty());
    lines.erase(lines.begin());
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(rig.escapes, c.escapes);
    EXPECT_EQ(rig.app.cancels, c.cancels);
    EXPECT_FALSE(rig.bus.emit("voice-state", nlohmann::json{{"state", "idle"}}).has_value()) << "the recorder was left on the events";
  }
}

TEST(ReadStopRun, NoTargetRunsNothing) {
  ReadStopRig rig("readstop-none");
  unsetenv("VIRETH_SELFTEST_TITLE");
  int started = 0;
  rig.voice.start = [&](const SelftestHost&, std::string_view) { return ++started, false; };
  EXPECT_EQ(rig.run(), (std::vector<std::string>{"Read-aloud stop: not_run=all (the scratch window is not in front)"}));
  EXPECT_EQ(started, 0);
}

}  // namespace
}  // namespace vireth::learn_selftest
