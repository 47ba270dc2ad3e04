// Command feedback on the overlay: results, their display times, the hold request, the e-mail
// rule and the pointer rule, progress and the command mode's target.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "overlay_rig.h"

namespace vireth::overlay::testing {
namespace {

command::CommandResult result_of(std::string_view name) {
  command::CommandResult r;
  r.outcome = *command::command_outcome_code(name);
  return r;
}

class Feedback : public OverlayRig {
 protected:
  // Shows a result as the dictation that carried the command would.
  void show_result(const command::CommandResult& r) {
    overlay.show_overlay("recording");
    overlay.overlay_command_result(overlay.session(), r);
  }
  // Moves the time on in 25 ms steps, each once the watch sleeps, until the watch hands its hide
  // to the main thread; the milliseconds that took. `during(ms)` runs before each step.
  std::chrono::milliseconds until_hide(std::chrono::milliseconds limit, std::function<void(std::chrono::milliseconds)> during = {}) {
    std::chrono::milliseconds elapsed{0};
    while (elapsed <= limit) {
      const auto deadline = std::chrono::steady_clock::now() + 20s;
      while (clock.sleepers() == 0 && loop.pending() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
      if (loop.pending() > 0) return elapsed;
      if (during) during(elapsed);
      clock.advance(25ms);
      elapsed += 25ms;
      // The woken thread either sleeps again or posts: wait until it has done one of them.
      const auto settled = std::chrono::steady_clock::now() + 20s;
      while (clock.sleepers() == 0 && loop.pending() == 0 && std::chrono::steady_clock::now() < settled)
        std::this_thread::yield();
      if (loop.pending() > 0) return elapsed;
    }
    return elapsed;
  }
};

TEST_F(Feedback, DisplayTimeByOutcomeThenTheFade) {
  const std::vector<std::pair<const char*, std::chrono::milliseconds>> cases = {{"bold", 2500ms}, {"unsafe_change", 4000ms}};
  for (const auto& [name, shown] : cases) {
    SCOPED_TRACE(name);
    show_result(result_of(name));
    EXPECT_TRUE(visible());
    EXPECT_EQ(until_hide(9000ms), shown);
    const auto hides = sink->count("hide-overlay");
    ASSERT_TRUE(loop.run());
    EXPECT_EQ(sink->count("hide-overlay"), hides + 1);
    step(300ms);
    ASSERT_TRUE(loop.run());
    EXPECT_FALSE(visible());
  }
}

// An answer is shown on the answer card: the overlay, whose page shows nothing for it, goes with
// the fade at once, not after a result's display time.
TEST_F(Feedback, AnAnswerForTheCardHidesTheOverlayWithTheFade) {
  for (const char* name : {"answered", "answer_back"}) {
    SCOPED_TRACE(name);
    const auto hides = sink->count("hide-overlay");
    show_result(result_of(name));
    EXPECT_EQ(sink->count("hide-overlay"), hides + 1);
    step(300ms);
    ASSERT_TRUE(loop.run());
    EXPECT_FALSE(visible());
  }
}

TEST_F(Feedback, HoldRequestIsClampedAndCountsOnlyInTheFirst400ms) {
  overlay.overlay_hold_result(500);
  EXPECT_EQ(overlay.hold_result(), 1500u);
  overlay.overlay_hold_result(20000);
  EXPECT_EQ(overlay.hold_result(), 8000u);

  show_result(result_of("bold"));
  EXPECT_EQ(overlay.hold_result(), 0u);  // cleared by the new result
  // The watch looks every 50 ms once its hold window has ended.
  const auto held = until_hide(9000ms, [this](auto ms) {
    if (ms == 200ms) overlay.overlay_hold_result(5000);
  });
  EXPECT_GE(held, 5000ms);
  EXPECT_LE(held, 5050ms);
  loop.run_all();
  step(300ms);
  loop.run();

  show_result(result_of("bold"));
  EXPECT_EQ(until_hide(9000ms, [this](auto ms) {
              if (ms == 450ms) overlay.overlay_hold_result(5000);
            }),
            2500ms);
  EXPECT_EQ(overlay.hold_result(), 5000u);  // stored until the next result clears it
}

TEST_F(Feedback, EmailIntoTheFocusedFieldHidesOnAKeyPressUnlessThePointerIsOnIt) {
  auto email = result_of("email_written");
  email.to = "focused";
  show_result(email);
  const auto early = until_hide(9000ms, [this](auto ms) {
    if (ms == 1000ms) user_input = true;
  });
  EXPECT_GT(early, 1000ms);
  EXPECT_LE(early, 1100ms);
  loop.run_all();
  step(300ms);
  loop.run();

  user_input = false;
  show_result(email);
  point_at_overlay();
  user_input = true;
  // On the overlay it stays past the deadline, while pointed at and one second after.
  EXPECT_EQ(until_hide(4000ms, [this](auto ms) {
              if (ms == 3000ms) panels.set_pointer(std::nullopt);
            }),
            4000ms + 25ms);
}

TEST_F(Feedback, EmailToSomeoneElseIgnoresKeyPresses) {
  auto email = result_of("email_written");
  email.to = "Maria";
  show_result(email);
  user_input = true;
  EXPECT_EQ(until_hide(9000ms), 2500ms);
}

TEST_F(Feedback, CancelledShowsNoResultAndStaleSessionsAreSkipped) {
  show_result(result_of("cancelled"));
  EXPECT_EQ(sink->count("overlay-command-result"), 0u);
  EXPECT_EQ(sink->count("hide-overlay"), 1u);

  overlay.show_overlay("recording");
  const auto s = overlay.session();
  overlay.show_overlay("transcribing");
  overlay.overlay_command_result(s, result_of("bold"));
  EXPECT_EQ(sink->count("overlay-command-result"), 0u);
  EXPECT_TRUE(overlay.dictation_owns_overlay());
  EXPECT_TRUE(logs.contains(log::Level::debug, kLogTarget, "command result skipped: a newer session owns the overlay"));
}

TEST_F(Feedback, ResultPayloadWritesOptionalKeysOnlyWhenPresent) {
  show_result(result_of("bold"));
  EXPECT_EQ(sink->named("overlay-command-result").back().payload.dump(),
            R"({"code":"bold","paste_key":"Ctrl+V","steps":[],"inline":false,"undo_hint":false,"check_language":false})");
  auto full = result_of("written");
  full.left_name = true;
  full.steps = {{.code = "writing", .count = 2}};
  full.inline_ = true;
  full.last_of = 3;
  full.heard = "bowled";
  full.formats = {"bold", "italic"};
  full.to = "focused";
  full.picture = true;
  EXPECT_EQ(command_result_payload(full).dump(),
            R"({"code":"written","paste_key":"Ctrl+V","left_name":true,"steps":[{"code":"writing","count":2}],)"
            R"("inline":true,"undo_hint":false,"last_of":3,"check_language":false,"heard":"bowled","to":"focused",)"
            R"("formats":["bold","italic"],"picture":true})");
}

TEST_F(Feedback, ProgressAndCommandModeMessages) {
  overlay.overlay_command_working({.code = "thinking", .language = "de"});
  EXPECT_EQ(sink->named("overlay-command-working").back().payload.dump(), R"({"code":"thinking","language":"de"})");
  ASSERT_TRUE(overlay.emit_overlay_command(std::nullopt, true));
  ASSERT_TRUE(overlay.emit_overlay_command(CommandTarget::highlight, true));
  const auto modes = sink->named("overlay-command");
  ASSERT_EQ(modes.size(), 2u);
  EXPECT_EQ(modes[0].payload.dump(), R"({"active":true})");
  EXPECT_EQ(modes[1].payload.dump(), R"({"active":true,"target":"highlight"})");
  EXPECT_EQ(modes[1].window, std::optional<std::string>("recording_overlay"));
  set_style(settings::OverlayStyle::None);
  overlay.overlay_command_working({.code = "thinking"});
  EXPECT_EQ(sink->count("overlay-command-working"), 1u);
}

TEST_F(Feedback, CommandTargetIsTheSelectionElseTheLastInsertionElseNone) {
  struct Case {
    const char* name;
    bool focused, own;
    std::optional<std::string> selected, copied;
    bool last_paste, command_mode;
    CommandTarget target;
    std::optional<std::string> text;
    bool copy_asked;
  };
  const std::vector<Case> cases = {
      {"selection read", true, false, "picked", "never", true, true, CommandTarget::highlight, "picked", false},
      {"selection copied", true, false, std::nullopt, "copied", true, true, CommandTarget::highlight, "copied", true},
      {"nothing to copy", true, false, std::nullopt, std::nullopt, true, true, CommandTarget::last_paste, std::nullopt, true},
      {"an empty copy", true, false, std::nullopt, "", false, true, CommandTarget::none, std::nullopt, true},
      {"our own window", true, true, std::nullopt, "never", true, true, CommandTarget::last_paste, std::nullopt, false},
      {"command mode over", true, false, "picked", std::nullopt, false, false, CommandTarget::highlight, "picked", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sink->clear();
    bool copy_asked = false;
    CommandTargetSources sources;
    sources.focused_element = [&]() -> std::optional<CommandTargetSources::Focused> {
      if (!c.focused) return std::nullopt;
      return CommandTargetSources::Focused{nullptr, c.own};
    };
    sources.selected_text = [&](const CommandTargetSources::Focused&) { return c.selected; };
    sources.copy_selection = [&] {
      copy_asked = true;
      return c.copied;
    };
    sources.has_last_paste = [&] { return c.last_paste; };
    sources.command_mode = [&] { return c.command_mode; };
    CommandTargetSlot slot;
    slot.found = CommandTargetFound{nullptr, "an older capture", true, CommandTarget::last_paste};
    const auto found = overlay.capture_command_target(sources, slot);
    EXPECT_EQ(found.target, c.target);
    EXPECT_EQ(found.text, c.text);
    EXPECT_EQ(copy_asked, c.copy_asked);
    ASSERT_TRUE(slot.found);  // replaced
    EXPECT_EQ(slot.found->target, c.target);
    EXPECT_EQ(slot.found->text, c.text);
    const auto told = sink->named("overlay-command");
    if (c.command_mode) {
      ASSERT_EQ(told.size(), 1u);
      EXPECT_EQ(told[0].payload.dump(), fmt::format(R"({{"active":true,"target":"{}"}})", command_target_name(c.target)));
    } else {
      EXPECT_TRUE(told.empty());
    }
  }
}

// The command key's grab hides the focused field while the key is down: the capture looks again
// (on the rig's clock, on a thread of its own as the pre-read is) until the field shows, and reads
// its selection then; with no field at all it gives up half a second after command mode ended.
TEST_F(Feedback, CommandTargetLooksAgainWhileTheKeyGrabHidesTheField) {
  using Clock = runtime::Clock;
  struct Case {
    const char* name;
    std::chrono::milliseconds mode_ends;               // after the press: the key's release or the toggle's stop
    std::optional<std::chrono::milliseconds> focused;  // after the press: the field shows focused
    CommandTarget target;
    bool told;                                // the page heard of the target (command mode still on)
    std::chrono::milliseconds looked_until;   // the last look, after the press
    std::chrono::milliseconds widest;         // the longest pause between two looks
    std::optional<std::chrono::milliseconds> quits = std::nullopt;  // after the press
  };
  const std::vector<Case> cases = {
      {"a toggle's key comes up", 5000ms, 60ms, CommandTarget::highlight, true, 60ms, 20ms},
      {"push-to-talk released", 2000ms, 2030ms, CommandTarget::highlight, false, 2040ms, 100ms},
      {"no field anywhere", 2000ms, std::nullopt, CommandTarget::none, false, 2500ms, 100ms},
      {"no field, a short press", 100ms, std::nullopt, CommandTarget::none, false, 600ms, 20ms},
      {"the program quits while the key is held", 5000ms, std::nullopt, CommandTarget::none, true, 300ms, 20ms, 300ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sink->clear();
    const Clock::time_point pressed = clock.now();
    std::mutex looks_mutex;
    std::vector<Clock::time_point> looks;
    CommandTargetSources sources;
    sources.focused_element = [&]() -> std::optional<CommandTargetSources::Focused> {
      const auto now = clock.now();
      std::lock_guard lock(looks_mutex);
      looks.push_back(now);
      if (!c.focused || now - pressed < *c.focused) return std::nullopt;
      return CommandTargetSources::Focused{nullptr, false};
    };
    sources.selected_text = [](const CommandTargetSources::Focused&) { return std::optional<std::string>("world"); };
    bool copy_asked = false;
    sources.copy_selection = [&] {
      copy_asked = true;
      return std::optional<std::string>();
    };
    sources.command_mode = [&] { return clock.now() - pressed < c.mode_ends; };
    sources.quitting = [&] { return c.quits && clock.now() - pressed >= *c.quits; };
    CommandTargetSlot slot;
    std::atomic<bool> done{false};
    CommandTargetFound found;
    std::thread capture([&] {
      found = overlay.capture_command_target(sources, slot);
      done = true;
    });
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!done && std::chrono::steady_clock::now() < until) {
      if (clock.sleepers() > 0) clock.advance(10ms);
      else std::this_thread::yield();
    }
    capture.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(found.target, c.target);
    EXPECT_EQ(found.text, c.target == CommandTarget::highlight ? std::optional<std::string>("world") : std::nullopt);
    EXPECT_FALSE(copy_asked);  // nothing to copy from without a focused field, nor with its selection read
    EXPECT_EQ(sink->named("overlay-command").size(), c.told ? 1u : 0u);
    ASSERT_GE(looks.size(), 2u);
    EXPECT_EQ(looks.front(), pressed);
    EXPECT_EQ(looks.back() - pressed, c.looked_until);
    Clock::duration widest{};
    for (std::size_t i = 1; i < looks.size(); ++i) widest = std::max(widest, looks[i] - looks[i - 1]);
    EXPECT_EQ(widest, c.widest);
  }
}

TEST(CommandOutcomes, TableHas59NamesInOrder) {
  EXPECT_EQ(command::command_outcome_name(0), "scratched");
  EXPECT_EQ(command::command_outcome_name(40), "cancelled");
  EXPECT_EQ(command::command_outcome_name(41), "unsafe_change");
  EXPECT_EQ(command::command_outcome_name(58), "inserted");
  EXPECT_EQ(command::command_outcome_code("inserted"), 58);
  EXPECT_EQ(command::command_outcome_code("nothing_at_all"), std::nullopt);
  EXPECT_EQ(result_display_time("inserted"), 2500ms);
  EXPECT_EQ(result_display_time("answered"), 4000ms);
}

}  // namespace
}  // namespace vireth::overlay::testing
