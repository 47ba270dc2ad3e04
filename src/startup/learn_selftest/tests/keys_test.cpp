// The binding parser, the typing and key actions on the simulated keyboard, the binding timing and
// the reader of the focused text by ranges.
#include "startup/learn_selftest/keys.h"

#include <gtest/gtest.h>

#include <map>

#include "core/settings/defaults.h"
#include "platform/sim.h"
#include "shortcuts/shortcut/bindings/handler.h"

namespace vireth::learn_selftest {
namespace {

using platform::NamedKey;
using namespace std::chrono_literals;

const Key kOption = Key::of(NamedKey::Option), kShift = Key::of(NamedKey::Shift), kControl = Key::of(NamedKey::Control),
          kCommand = Key::of(NamedKey::Command), kSpace = Key::of(NamedKey::Space);

TEST(KeyCombo, Grammar) {
  struct Case {
    std::string_view text;
    std::optional<KeyChord> chord;
  };
  const std::vector<Case> cases = {
      {"option+shift+space", KeyChord{{kOption, kShift}, kSpace}},
      {" OPTION + Shift +  SPACE ", KeyChord{{kOption, kShift}, kSpace}},
      {"option+space", KeyChord{{kOption}, kSpace}},
      {"Cmd+K", KeyChord{{kCommand}, Key::of_char(U'k')}},
      {"shift+ctrl+shift+7", KeyChord{{kShift, kControl, kShift}, Key::of_char(U'7')}},
      {"alt+a+b", KeyChord{{kOption}, Key::of_char(U'b')}},
      {"win+meta+super+opt+alt+control+x", KeyChord{{kCommand, kCommand, kCommand, kOption, kOption, kControl}, Key::of_char(U'x')}},
      {"escape", std::nullopt},
      {"option+", std::nullopt},
      {"+option+space", std::nullopt},
      {"cmd+return", std::nullopt},
      {"cmd+enter", std::nullopt},
      {"ctrl+tab", std::nullopt},
      {"alt+left", std::nullopt},
      {"ctrl+f1", std::nullopt},
      {"ctrl+alt+shift", std::nullopt},
      {"", std::nullopt},
      {"ctrl+\xC3\xA9", std::nullopt},  // é
      {"ctrl+;", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_key_combo(c.text), c.chord) << c.text;
}

TEST(KeyCombo, EveryLinuxDefaultBindingHasAChord) {
  const auto bindings = settings::default_bindings(settings::platform_binding_chords(platform::OsFamily::Linux));
  ASSERT_EQ(bindings.size(), 5U);
  for (const auto& [id, binding] : bindings) EXPECT_TRUE(binding_chord(binding.current_binding)) << id << " " << binding.current_binding;
  EXPECT_EQ(binding_chord(" Escape "), (KeyChord{{}, Key::of(NamedKey::Escape)}));
  EXPECT_EQ(binding_chord("ctrl+alt+space"), (KeyChord{{kControl, kOption}, kSpace}));
}

// The simulated keyboard's key log with each raw code shown as the US key's character.
class SimKeys : public ::testing::Test {
 protected:
  std::vector<std::string> log() {
    std::map<std::uint16_t, char32_t> chars;
    for (const auto& [ch, code] : sim.platform().keyboard().us_key_codes()) chars[code] = ch;
    std::vector<std::string> out;
    for (auto line : sim.state().desktop->edit([](platform::SimDesktopState& s) { return s.key_log; })) {
      if (const auto at = line.find(" key "); at != std::string::npos) {
        const auto code = static_cast<std::uint16_t>(std::stoi(line.substr(at + 5)));
        if (chars.contains(code)) line = line.substr(0, at) + " '" + static_cast<char>(chars[code]) + "'";
      }
      out.push_back(line);
    }
    return out;
  }
  void perform(const KeyAction& action, KeyForms forms = KeyForms::Linux) {
    perform_key_action(sim.platform(), action, forms, clock);
  }

  platform::SimPlatform sim{platform::sim_state_in("/nonexistent")};
  runtime::ManualClock clock;
};

std::vector<std::string> shifted(char c) { return {"press Shift", std::string("click '") + c + "'", "release Shift"}; }
std::vector<std::string> plain(char c) { return {std::string("click '") + c + "'"}; }

TEST_F(SimKeys, TypingPressesShiftForCapitalsAndShiftedSymbols) {
  type_text_by_keys(sim.platform().keyboard(), "Second, call Ada.");
  std::vector<std::string> want;
  for (const auto& part : {shifted('s'), plain('e'), plain('c'), plain('o'), plain('n'), plain('d'), plain(','),
                           std::vector<std::string>{"click Space"}, plain('c'), plain('a'), plain('l'), plain('l'),
                           std::vector<std::string>{"click Space"}, shifted('a'), plain('d'), plain('a'), plain('.')})
    want.insert(want.end(), part.begin(), part.end());
  EXPECT_EQ(log(), want);
}

TEST_F(SimKeys, AnExclamationMarkIsShiftWithItsKey) {
  type_text_by_keys(sim.platform().keyboard(), "!");
  EXPECT_EQ(log(), shifted('1'));  // the key that carries "!" on the US layout
}

TEST_F(SimKeys, EditingStepsPressTheKeysOfTheirForms) {
  struct Case {
    KeyAction action;
    KeyForms forms;
    std::vector<std::string> log;
  };
  const std::vector<Case> cases = {
      {{.kind = KeyAction::Kind::DocEnd}, KeyForms::Linux, {"press Command", "click End", "release Command"}},
      {{.kind = KeyAction::Kind::DocStart}, KeyForms::Linux, {"press Command", "click Home", "release Command"}},
      {{.kind = KeyAction::Kind::SelectBack, .mode = 0, .caret = 4, .target = 4}, KeyForms::Linux,
       {"press Control", "press Shift", "click Left", "release Shift", "release Control"}},
      {{.kind = KeyAction::Kind::PasteByKeyCode}, KeyForms::Linux, {"press Command", "click 'v'", "release Command"}},
      {{.kind = KeyAction::Kind::CopyByKeyCode}, KeyForms::Linux, {"press Command", "click 'c'", "release Command"}},
      {{.kind = KeyAction::Kind::TypeThenEnd, .text = "Hi"}, KeyForms::Linux,
       {"press Shift", "click 'h'", "release Shift", "click 'i'", "press Command", "click End", "release Command"}},
      {{.kind = KeyAction::Kind::DocEnd}, KeyForms::Simulated, {"press Command", "click Down", "release Command"}},
      {{.kind = KeyAction::Kind::SelectBack, .mode = 0, .caret = 2, .target = 5}, KeyForms::Simulated,
       {"press Option", "press Shift", "click Left", "release Shift", "release Option"}},
      {{.kind = KeyAction::Kind::PasteByKeyCode}, KeyForms::Simulated, {"press Command", "click key 9", "release Command"}},
  };
  for (const auto& c : cases) {
    sim.state().desktop->edit([](platform::SimDesktopState& s) { s.key_log.clear(); });
    perform(c.action, c.forms);
    std::vector<std::string> got = log();
    if (c.forms == KeyForms::Simulated)  // raw codes as sent
      got = sim.state().desktop->edit([](platform::SimDesktopState& s) { return s.key_log; });
    EXPECT_EQ(got, c.log) << static_cast<int>(c.action.kind);
  }
}

TEST_F(SimKeys, SelectBackMovesToTheTargetFirstAndPausesEveryTwentiethArrow) {
  perform({.kind = KeyAction::Kind::SelectBack, .mode = 1, .count = 45, .caret = 10, .target = 10});
  auto got = log();
  ASSERT_EQ(got.size(), 47U);
  EXPECT_EQ(got.front(), "press Shift");
  EXPECT_EQ(got.back(), "release Shift");
  EXPECT_EQ(clock.sleeps(), (std::vector<runtime::Clock::duration>{15ms, 15ms}));

  sim.state().desktop->edit([](platform::SimDesktopState& s) { s.key_log.clear(); });
  perform({.kind = KeyAction::Kind::SelectBack, .mode = 1, .count = 1, .caret = 10, .target = 7});
  EXPECT_EQ(log(), (std::vector<std::string>{"click Left", "click Left", "click Left", "press Shift", "click Left", "release Shift"}));
}

TEST_F(SimKeys, ThePointerClicksWhereItWasMovedAfterAPause) {
  auto app = platform::sim_app_from_json(R"({"pid": 20, "title": "Form", "window": {"role": "AXWindow", "children": [
      {"role": "AXTextField", "text": "first", "frame": [10, 10, 200, 30], "focused": true},
      {"role": "AXTextField", "text": "second", "frame": [10, 60, 200, 30]}]}})");
  ASSERT_TRUE(app) << app.error();
  sim.state().desktop->edit([&](platform::SimDesktopState& s) { s.apps = {*app}; });
  perform({.kind = KeyAction::Kind::MoveTo, .x = 5, .y = 5});
  perform({.kind = KeyAction::Kind::ClickAt, .x = 50, .y = 70});
  EXPECT_EQ(sim.state().desktop->edit([](platform::SimDesktopState& s) { return s.pointer_log; }),
            (std::vector<std::string>{"move 5 5", "move 50 70", "click 50 70"}));
  EXPECT_EQ(clock.sleeps(), (std::vector<runtime::Clock::duration>{40ms}));
  EXPECT_EQ(read_focused_value(sim.platform().desktop()), "second");
}

// The main thread of these tests runs each action at once, and the shortcut back end counts the
// press `delivery` after the start (none: never).
class InlineMain final : public runtime::MainThread {
 public:
  void post(std::function<void()> f) override { f(); }
};

class DeliveringClock final : public runtime::Clock {
 public:
  DeliveringClock(std::optional<duration> delivery, std::atomic<std::uint64_t>& counter) : delivery_(delivery), counter_(counter) {}
  time_point now() const override { return clock_.now(); }
  void sleep_for(duration d) override {
    const bool before = clock_.now() - time_point{} < delivery_.value_or(duration::max());
    clock_.sleep_for(d);
    if (before && delivery_ && clock_.now() - time_point{} >= *delivery_) ++counter_;
  }

 private:
  runtime::ManualClock clock_;
  std::optional<duration> delivery_;
  std::atomic<std::uint64_t>& counter_;
};

TEST_F(SimKeys, ABindingCountsOnlyWhenTheHandlerSawItWithinASecond) {
  struct Case {
    std::string_view binding;
    std::optional<runtime::Clock::duration> delivery;
    std::optional<std::uint64_t> ms;
  };
  const std::vector<Case> cases = {
      {"transcribe", 300ms, 300},
      {"cycle_mode", 40ms, 40},
      {"command", 1200ms, std::nullopt},
      {"pause", 300ms, std::nullopt},  // no counter
  };
  InlineMain main;
  for (const auto& c : cases) {
    DeliveringClock delivering(c.delivery, shortcut::SHORTCUT_PRESS_COUNTS[c.binding == "cycle_mode" ? 2 : c.binding == "command" ? 1 : 0]);
    SelftestHost host{.platform = &sim.platform(), .clock = &delivering, .main_thread = &main};
    sim.state().desktop->edit([](platform::SimDesktopState& s) { s.key_log.clear(); });
    const auto start = delivering.now();
    EXPECT_EQ(press_binding_and_time(host, c.binding, KeyChord{{kControl, kOption}, kSpace}), c.ms) << c.binding;
    if (!c.ms) EXPECT_EQ(delivering.now() - start, 1000ms) << c.binding;
    EXPECT_EQ(log(), (std::vector<std::string>{"press Control", "press Option", "click Space", "release Option", "release Control"}));
  }
}

TEST(CancelAndWait, WaitsForTheRecordingToEndAtMostAboutThreeSeconds) {
  struct Case {
    std::optional<runtime::Clock::duration> recording_ends;  // none: it never ends
    runtime::Clock::duration waited;
  };
  for (const auto& c : std::vector<Case>{{0ms, 600ms}, {200ms, 800ms}, {std::nullopt, 3600ms}}) {
    runtime::ManualClock clock;
    int cancels = 0;
    SelftestHost host{.clock = &clock};
    host.cancel_current_operation = [&] { ++cancels; };
    host.is_recording = [&] { return !c.recording_ends || clock.now() - runtime::Clock::time_point{} < *c.recording_ends; };
    cancel_and_wait_idle(host);
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(clock.now() - runtime::Clock::time_point{}, c.waited);
  }
}

TEST_F(SimKeys, ReadingByRangesStopsAtTheLastReadableCharacter) {
  struct Case {
    std::string characters;
    std::optional<std::string> text;
  };
  for (const auto& c : std::vector<Case>{{"10", "abcdefg"}, {"7", "abcdefg"}, {"-3", ""}, {"1", "a"}}) {
    auto app = platform::sim_app_from_json(R"({"pid": 20, "title": "Doc", "window": {"role": "AXWindow", "children": [
        {"role": "AXTextArea", "text": "abcdefg", "characters": )" + c.characters + R"(, "focused": true}]}})");
    ASSERT_TRUE(app) << app.error();
    sim.state().desktop->edit([&](platform::SimDesktopState& s) { s.apps = {*app}; });
    EXPECT_EQ(read_focused_text_by_ranges(sim.platform().desktop()), c.text) << c.characters;
    EXPECT_EQ(read_focused_value(sim.platform().desktop()), "abcdefg");
  }
}

}  // namespace
}  // namespace vireth::learn_selftest
