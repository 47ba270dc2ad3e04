// Both back ends over the simulated keyboard: start-up with its fallback, presses and releases
// reaching the coordinator, the handler's dispatch, and the binding commands with restore; the
// application's going waits for a shortcut handler that is running.
#include <gtest/gtest.h>

#include <future>
#include <latch>

#include "core/settings/defaults.h"
#include "shortcuts/shortcut/bindings/binding_commands.h"
#include "shortcuts/shortcut/bindings/tests/blocked_shortcut.h"
#include "shortcuts/shortcut/bindings/handler.h"
#include "shortcuts/shortcut/bindings/shortcut.h"
#include "shortcut_fixture.h"
#include "shortcuts/shortcut/bindings/tauri_impl.h"
#include "shortcuts/shortcut/bindings/vireth_keys.h"

namespace vireth::shortcut {
namespace {

using settings::KeyboardImplementation;
using namespace std::chrono_literals;

class BackendTest : public ShortcutTest, public ::testing::WithParamInterface<KeyboardImplementation> {};

// Push-to-talk and toggle: each press and release reaches the coordinator with the binding, the
// combination and the push-to-talk flag stored at the moment of the event.
TEST_P(BackendTest, PressAndReleaseReachTheCoordinator) {
  set_implementation(GetParam());
  ASSERT_TRUE(init_shortcut_backend(*app_));
  EXPECT_EQ(stored().keyboard_implementation, GetParam());
  for (bool push_to_talk : {true, false}) {
    ASSERT_TRUE(store_->update_settings([&](settings::AppSettings& s) {
      s.push_to_talk = push_to_talk;
      return true;
    }));
    press("option+space");
    const auto down = next_request();
    const auto up = next_request();
    ASSERT_TRUE(down && up);
    EXPECT_EQ(down->binding_id, "transcribe");
    EXPECT_TRUE(down->is_pressed);
    EXPECT_FALSE(up->is_pressed);
    EXPECT_EQ(down->push_to_talk, push_to_talk);
    EXPECT_EQ(up->push_to_talk, push_to_talk);
  }
  press("option+shift+space");
  const auto command = next_request();
  ASSERT_TRUE(command);
  EXPECT_EQ(command->binding_id, "command");
  ASSERT_TRUE(next_request());
  // Cancel is live only while a recording runs.
  press("escape");
  EXPECT_TRUE(no_request());
}

TEST_P(BackendTest, CancelAndPauseLiveDuringARecording) {
  set_implementation(GetParam());
  ASSERT_TRUE(init_shortcut_backend(*app_));
  std::atomic<int> cancels{0};
  app_->set_action("cancel", {[&](auto, auto) { ++cancels; }, [&](auto, auto) { cancels += 100; }});
  press("escape");
  std::this_thread::sleep_for(100ms);
  register_cancel_shortcut(*app_);
  // Both back ends grab the combination once it is registered.
  for (int i = 0; i < 200 && !app_->keys().grabbed({0, static_cast<std::uint8_t>(Key::Escape)}); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  press("escape");
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(cancels.load(), 1);  // one press, and the release does nothing
  unregister_cancel_shortcut(*app_);
  std::this_thread::sleep_for(200ms);
  press("escape");
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(cancels.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, BackendTest,
                         ::testing::Values(KeyboardImplementation::ShellShortcuts, KeyboardImplementation::VirethKeys));

TEST_F(ShortcutTest, KeyListenerFailureFallsBackToThePlugin) {
  set_implementation(KeyboardImplementation::VirethKeys);
  keys().set_watch_error("no display");
  ASSERT_TRUE(init_shortcut_backend(*app_));
  EXPECT_TRUE(capture_.contains(log::Level::warn, kShortcutTarget,
                                "Falling back to Tauri global shortcut implementation and saving fallback to settings"));
  EXPECT_EQ(stored().keyboard_implementation, KeyboardImplementation::ShellShortcuts);
  EXPECT_FALSE(app_->vireth_keys());
  EXPECT_FALSE(app_->shortcuts_initialized.load());
  press("option+m");
  std::atomic<int> cycles{0};
  app_->set_action("cycle_mode", {[&](auto, auto) { ++cycles; }, [&](auto, auto) { cycles += 10; }});
  press("option+m");
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(cycles.load(), 11);
}

TEST_F(ShortcutTest, BothBackEndsFailing) {
  set_implementation(KeyboardImplementation::VirethKeys);
  keys().set_watch_error("no display");
  for (auto combo : {"option+space", "option+shift+space", "option+m"}) {
    const auto h = *parse_hotkey(combo);
    keys().occupy({h.modifiers, static_cast<std::uint8_t>(*h.key)});
  }
  const auto r = init_shortcut_backend(*app_);
  ASSERT_FALSE(r);
  // The key listener's last error depends on whether its thread ended before the first request.
  EXPECT_TRUE(r.error().starts_with(
      "vireth-keys init failed (All 3 vireth-keys shortcut registration(s) failed during init; last error: "))
      << r.error();
  EXPECT_TRUE(r.error().ends_with(
      "), and the Tauri fallback also failed (All 3 Tauri shortcut registration(s) failed during init; last error: "
      "Couldn't register shortcut 'option+space': the combination is already taken by another application)"))
      << r.error();
}

TEST_F(ShortcutTest, DeletedDefaultStillRegisteredAtStartWithThePlugin) {
  set_implementation(KeyboardImplementation::ShellShortcuts);
  ASSERT_TRUE(store_->update_settings([](settings::AppSettings& s) {
    s.bindings.erase("cycle_mode");
    s.bindings["made_up"] = {"made_up", "x", "", "option+j", "option+j"};
    return true;
  }));
  ASSERT_TRUE(init_tauri_shortcuts(*app_));
  EXPECT_TRUE(app_->keys().grabbed({mods::OPT, static_cast<std::uint8_t>(Key::M)}));
  EXPECT_FALSE(app_->keys().grabbed({mods::OPT, static_cast<std::uint8_t>(Key::J)}));
}

TEST_F(ShortcutTest, HandlerDispatch) {
  ASSERT_TRUE(store_->update_settings([](settings::AppSettings& s) {
    s.get_started = settings::GetStarted{};
    return true;
  }));
  const auto before = SHORTCUT_PRESS_COUNTS[0].load();
  handle_shortcut_event(*app_, "transcribe", "Opt+Space", true);
  handle_shortcut_event(*app_, "transcribe", "Opt+Space", false);
  handle_shortcut_event(*app_, "command", "Opt+Shift+Space", true);
  EXPECT_EQ(SHORTCUT_PRESS_COUNTS[0].load(), before + 1);
  const auto e = events();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].window, "main");
  EXPECT_EQ(e[0].event, "welcome-shortcut-keys");
  EXPECT_EQ(e[0].payload.dump(), R"({"binding":"transcribe","pressed":true})");
  EXPECT_EQ(e[1].payload.dump(), R"({"binding":"transcribe","pressed":false})");
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(next_request());
  handle_shortcut_event(*app_, "made_up", "Opt+J", true);
  EXPECT_TRUE(capture_.contains(log::Level::warn, kHandlerTarget,
                                "No action defined in ACTION_MAP for shortcut ID 'made_up'. Shortcut: 'Opt+J', "
                                "Pressed: true"));
  app_->set_coordinator(nullptr);
  handle_shortcut_event(*app_, "command", "x", true);
  EXPECT_TRUE(capture_.contains(log::Level::warn, kHandlerTarget, "TranscriptionCoordinator is not initialized"));
}

TEST_F(ShortcutTest, DestroyWaitsForARunningHandlerAndUngrabs) {
  const auto ctrl_j = app_->plugin().parse("ctrl+j");
  ASSERT_TRUE(ctrl_j);
  testing::BlockedShortcut blocked;
  ASSERT_TRUE(blocked.register_with(*app_, *ctrl_j));
  auto pressing = std::async(std::launch::async, [&] { press("ctrl+j"); });
  ASSERT_TRUE(blocked.wait_entered());
  const auto destroyed = blocked.destroy(app_);
  EXPECT_TRUE(destroyed.waited) << "the ShortcutApp went while its handler ran";
  EXPECT_TRUE(destroyed.after_handler);
  pressing.get();
  EXPECT_FALSE(sim_.platform().key_listener().grabbed({ctrl_j->modifiers, static_cast<std::uint8_t>(*ctrl_j->key)}));
}

// A recording-time binding's task still waiting for the key-listener thread (held by a running
// cancel handler) when the ShortcutApp goes: the destruction waits for the task, which holds the
// back end's state and reaches the application, and the state goes with the ShortcutApp rather
// than later on the runtime's thread, when the key listener it ungrabs from may have gone too.
TEST_F(ShortcutTest, DestroyWaitsForABindingTaskInFlight) {
  set_implementation(KeyboardImplementation::VirethKeys);
  ASSERT_TRUE(init_shortcut_backend(*app_));
  std::latch release{1};
  std::atomic<bool> entered{false};
  app_->set_action("cancel", {[&](auto, auto) {
                                entered = true;
                                release.wait();
                              },
                              [](auto, auto) {}});
  const platform::KeyChord escape{0, static_cast<std::uint8_t>(Key::Escape)};
  register_cancel_shortcut(*app_);
  for (int i = 0; i < 200 && !app_->keys().grabbed(escape); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(app_->keys().grabbed(escape));
  press("escape");
  for (int i = 0; i < 200 && !entered; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(entered) << "the cancel handler did not run";
  // The pause binding's task asks the key-listener thread, busy in the handler, and waits; it
  // holds the state meanwhile (a third holder beside the ShortcutApp and this probe).
  register_pause_shortcut(*app_);
  for (int i = 0; i < 200 && app_->vireth_keys().use_count() < 3; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_GE(app_->vireth_keys().use_count(), 3) << "the binding task did not start";
  auto destroyed = std::async(std::launch::async, [&] { app_.reset(); });
  const bool waited = destroyed.wait_for(200ms) == std::future_status::timeout;
  release.count_down();
  destroyed.get();
  EXPECT_TRUE(waited) << "the ShortcutApp went while a binding task reaching it ran";
  // The key-listener thread ended with the ShortcutApp: nothing it grabbed stays grabbed.
  EXPECT_FALSE(sim_.platform().key_listener().grabbed(escape));
}

TEST_F(ShortcutTest, ValidateBinding) {
  struct Case {
    std::string_view id, binding;
    KeyboardImplementation implementation;
    std::string_view error;  // empty: valid
  };
  const std::string single =
      "A single letter, number or symbol can't be used on its own — it would stop that key working everywhere else "
      "on your computer. Add a modifier such as Option, Control or Command.";
  const std::string reserved = "This shortcut is reserved for Command Mode. Choose a different combination.";
  constexpr auto keys = KeyboardImplementation::VirethKeys;
  constexpr auto plugin = KeyboardImplementation::ShellShortcuts;
  const Case cases[] = {
      {"transcribe", "a", keys, single},
      {"transcribe", "7", plugin, single},
      {"transcribe", "?", keys, single},
      {"transcribe", "é", keys, single},
      {"cancel", "escape", keys, ""},
      {"transcribe", "option", keys, "Choose a combination with a regular key, like Option+Space."},
      {"transcribe", "Alt+Shift+Space", keys, reserved},
      {"transcribe", "shift + option + SPACE", plugin, reserved},
      {"command", "shift + option + SPACE", plugin, ""},
      {"transcribe", "control+option+banana", keys, "Invalid shortcut for VirethKeys: Unknown key: banana"},
      {"transcribe", "control+option+banana", plugin, ""},
      {"transcribe", "fn+space", keys, ""},
      {"transcribe", "fn+space", plugin, "The 'fn' key is not supported by Tauri global shortcuts"},
      {"transcribe", "  ", keys, "Shortcut cannot be empty"},
      {"transcribe", "  ", plugin, "Shortcut cannot be empty"},
  };
  EXPECT_EQ(validate_tauri_shortcut("ctrl+alt+win").error(),
            "Tauri shortcuts must include a main key (letter, number, F-key, etc.) in addition to modifiers");
  EXPECT_TRUE(validate_tauri_shortcut("option+"));
  for (const auto& c : cases) {
    const auto r = validate_binding(c.id, c.binding, c.implementation);
    EXPECT_EQ(r ? std::string() : r.error(), c.error) << c.binding;
  }
}

TEST_P(BackendTest, ChangeBindingRestoresTheOldOnFailure) {
  set_implementation(GetParam());
  ASSERT_TRUE(init_shortcut_backend(*app_));
  EXPECT_EQ(change_binding(*app_, "transcribe", "  ").error(), "Binding cannot be empty");
  // Another application holds ctrl+k: the change fails and option+space works again.
  keys().occupy({mods::CTRL, static_cast<std::uint8_t>(Key::K)});
  const auto refused = change_binding(*app_, "transcribe", "ctrl+k");
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->success);
  ASSERT_TRUE(refused->error);
  EXPECT_TRUE(refused->error->starts_with("Failed to register shortcut: ")) << *refused->error;
  EXPECT_EQ(stored().bindings.at("transcribe").current_binding, "option+space");
  press("option+space");
  ASSERT_TRUE(next_request());
  ASSERT_TRUE(next_request());
  // A change that registers is stored, and the old combination is free again.
  const auto changed = change_binding(*app_, "transcribe", "ctrl+j");
  ASSERT_TRUE(changed && changed->success);
  EXPECT_EQ(changed->binding->current_binding, "ctrl+j");
  EXPECT_EQ(stored().bindings.at("transcribe").current_binding, "ctrl+j");
  press("option+space");
  EXPECT_TRUE(no_request());
  press("ctrl+j");
  const auto moved = next_request();
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->binding_id, "transcribe");
  ASSERT_TRUE(next_request());
  // Reset brings the default back; pause is stored without being registered.
  ASSERT_TRUE(reset_binding(*app_, "transcribe")->success);
  EXPECT_EQ(stored().bindings.at("transcribe").current_binding, "option+space");
  const auto pause = change_binding(*app_, "pause", "option+shift+p");
  ASSERT_TRUE(pause && pause->success);
  EXPECT_EQ(stored().bindings.at("pause").current_binding, "option+shift+p");
  EXPECT_FALSE(app_->keys().grabbed({mods::OPT | mods::SHIFT, static_cast<std::uint8_t>(Key::P)}));
  // Suspend and resume.
  ASSERT_TRUE(suspend_binding(*app_, "transcribe"));
  press("option+space");
  EXPECT_TRUE(no_request());
  ASSERT_TRUE(resume_binding(*app_, "transcribe"));
  press("option+space");
  EXPECT_TRUE(next_request());
  EXPECT_TRUE(suspend_binding(*app_, "no_such_binding"));
  const auto unknown = change_binding(*app_, "nope", "ctrl+u");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->error, "Binding with id 'nope' not found in defaults");
}

// A manager thread that takes commands but never answers: a caller gives up after 3 s with the
// wedged-manager error instead of hanging, and the state still goes away once the thread is free.
TEST_F(ShortcutTest, WedgedManagerTimesOut) {
  auto channel = std::make_shared<runtime::Channel<ManagerCommand>>();
  std::promise<void> release;
  auto released = release.get_future().share();
  std::thread manager([channel, released] {
    released.wait();
    for (;;) {
      auto next = channel->receive_for(5s);
      if (!std::holds_alternative<ManagerCommand>(next)) return;
      const auto& command = std::get<ManagerCommand>(next);
      if (std::holds_alternative<StopCommand>(command) || std::holds_alternative<ShutdownCommand>(command)) return;
    }
  });
  auto state = std::make_unique<VirethKeysState>(std::make_unique<CommandSender>(channel), std::move(manager));
  const settings::ShortcutBinding binding{"transcribe", "Transcribe", "", "ctrl+shift+space", "ctrl+shift+space"};
  const auto started = std::chrono::steady_clock::now();
  for (const auto& result : {vireth_keys_register(*state, binding), vireth_keys_unregister(*state, binding)}) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), kManagerTimeout);
  }
  EXPECT_GE(std::chrono::steady_clock::now() - started, 6s);
  release.set_value();
  state.reset();  // the manager drains the two requests and leaves on the shutdown
}

}  // namespace
}  // namespace vireth::shortcut
