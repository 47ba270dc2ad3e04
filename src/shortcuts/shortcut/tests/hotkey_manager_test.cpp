// The key listener over the simulated keyboard: registry errors, dispatch of presses and
// releases, modifier-only hotkeys, key repeat, and the listener's start failures.
#include <gtest/gtest.h>

#include <thread>

#include "platform/sim.h"
#include "shortcuts/shortcut/hotkey_manager.h"

namespace vireth::shortcut {
namespace {

using platform::RawKeyEvent;

RawKeyEvent key(Modifiers m, Key k, bool pressed) { return {0, 0, m, pressed, static_cast<std::uint8_t>(k)}; }
RawKeyEvent modifier(Modifiers bit, Modifiers after, bool pressed) { return {1, bit, after, pressed, kNoKey}; }

TEST(HotkeyManagerTest, RegistryErrors) {
  HotkeyRegistry registry;
  ActiveSet active;
  const Hotkey opt_space{mods::OPT, Key::Space};
  ASSERT_EQ(register_hotkey(registry, active, opt_space).value(), 0u);
  const auto again = register_hotkey(registry, active, opt_space);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "Hotkey already registered: Opt+Space (id: HotkeyId(0))");
  EXPECT_EQ(register_hotkey(registry, active, Hotkey{mods::OPT_LEFT, Key::Space}).value(), 1u);
  EXPECT_EQ(active.hotkeys.size(), 2u);
  ASSERT_TRUE(unregister_hotkey(registry, active, 0));
  EXPECT_EQ(unregister_hotkey(registry, active, 0).error().text(), "Hotkey with id HotkeyId(0) not found");
  EXPECT_EQ(active.hotkeys.size(), 1u);
  EXPECT_EQ(register_hotkey(registry, active, opt_space).value(), 2u);  // ids are never reused
}

TEST(HotkeyManagerTest, DispatchesPressesAndReleases) {
  HotkeyRegistry registry;
  ActiveSet active;
  const auto either = *register_hotkey(registry, active, Hotkey{mods::OPT, Key::Space});
  const auto left = *register_hotkey(registry, active, Hotkey{mods::OPT_LEFT, Key::Space});
  using Out = std::vector<std::pair<HotkeyId, HotkeyState>>;
  // Right Option + Space fires only the either-side hotkey; a repeat gives nothing more.
  EXPECT_EQ(dispatch_change(registry, key(mods::OPT_RIGHT, Key::Space, true)), (Out{{either, HotkeyState::Pressed}}));
  EXPECT_EQ(dispatch_change(registry, key(mods::OPT_RIGHT, Key::Space, true)), Out{});
  EXPECT_EQ(dispatch_change(registry, key(mods::OPT_RIGHT, Key::Space, false)), (Out{{either, HotkeyState::Released}}));
  // Left Option + Space fires both; letting go of Option releases both.
  EXPECT_EQ(dispatch_change(registry, key(mods::OPT_LEFT, Key::Space, true)),
            (Out{{either, HotkeyState::Pressed}, {left, HotkeyState::Pressed}}));
  EXPECT_EQ(dispatch_change(registry, modifier(mods::OPT_LEFT, 0, false)),
            (Out{{either, HotkeyState::Released}, {left, HotkeyState::Released}}));
  // An extra modifier blocks the match.
  EXPECT_EQ(dispatch_change(registry, key(mods::OPT_LEFT | mods::SHIFT_LEFT, Key::Space, true)), Out{});
}

TEST(HotkeyManagerTest, ModifierOnlyHotkey) {
  HotkeyRegistry registry;
  ActiveSet active;
  const auto opt = *register_hotkey(registry, active, Hotkey{mods::OPT, std::nullopt});
  using Out = std::vector<std::pair<HotkeyId, HotkeyState>>;
  EXPECT_EQ(dispatch_change(registry, modifier(mods::OPT_LEFT, mods::OPT_LEFT, true)), (Out{{opt, HotkeyState::Pressed}}));
  EXPECT_EQ(dispatch_change(registry, key(mods::OPT_LEFT, Key::A, true)), Out{});
  EXPECT_EQ(dispatch_change(registry, key(mods::OPT_LEFT, Key::A, false)), Out{});
  EXPECT_EQ(dispatch_change(registry, modifier(mods::SHIFT_LEFT, mods::OPT_LEFT | mods::SHIFT_LEFT, true)), Out{});
  EXPECT_EQ(dispatch_change(registry, modifier(mods::SHIFT_LEFT, mods::OPT_LEFT, false)),
            (Out{{opt, HotkeyState::Released}}));
}

TEST(HotkeyManagerTest, WorkerOverSimulatedKeys) {
  platform::SimPlatform sim;
  auto& keys = *sim.state().keys;
  auto active = std::make_shared<ActiveSet>();
  auto manager = start_hotkey_manager(sim.platform().key_listener(), active);
  ASSERT_TRUE(manager) << manager.error().text();
  HotkeyRegistry registry;
  const auto id = *register_hotkey(registry, *active, Hotkey{mods::OPT, Key::Space});
  // The registered combination is grabbed, so no other application can take it meanwhile.
  EXPECT_TRUE(sim.platform().key_listener().grabbed({mods::OPT, static_cast<std::uint8_t>(Key::Space)}));
  runtime::Channel<std::pair<HotkeyId, HotkeyState>> out;
  std::jthread worker([&] {
    hotkey_listener_worker([&](HotkeyId i, HotkeyState s) { return out.send({i, s}); }, (*manager)->events(),
                           registry, *(*manager)->running());
  });
  const auto before = last_typing_key_us();
  keys.key(static_cast<std::uint8_t>(Key::B), true);  // typing: stamps the clocks
  keys.key(static_cast<std::uint8_t>(Key::B), false);
  keys.chord(mods::OPT_RIGHT, static_cast<std::uint8_t>(Key::Space));
  auto first = out.receive_for(std::chrono::seconds(2));
  auto second = out.receive_for(std::chrono::seconds(2));
  ASSERT_TRUE((std::holds_alternative<std::pair<HotkeyId, HotkeyState>>(first)));
  ASSERT_TRUE((std::holds_alternative<std::pair<HotkeyId, HotkeyState>>(second)));
  EXPECT_EQ(std::get<0>(first), std::make_pair(id, HotkeyState::Pressed));
  EXPECT_EQ(std::get<0>(second), std::make_pair(id, HotkeyState::Released));
  EXPECT_GT(last_typing_key_us(), before);
  EXPECT_TRUE(last_typing_key_instant().has_value());
  (*manager)->stop();
  worker.join();  // the closed channel ends the worker
  EXPECT_EQ(keys.watch_count(), 0u);
  ASSERT_TRUE(unregister_hotkey(registry, *active, id));
  EXPECT_FALSE(sim.platform().key_listener().grabbed({mods::OPT, static_cast<std::uint8_t>(Key::Space)}));
}

TEST(HotkeyManagerTest, StartFailuresAndTakenCombinations) {
  platform::SimPlatform sim;
  auto& keys = *sim.state().keys;
  keys.set_trusted(false);
  auto refused = start_hotkey_manager(sim.platform().key_listener(), nullptr);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, HotkeyErrorKind::PermissionDenied);
  keys.set_trusted(true);
  keys.set_watch_error("no display");
  EXPECT_EQ(start_hotkey_manager(sim.platform().key_listener(), nullptr).error().text(),
            "Failed to create event tap: no display");
  keys.set_watch_error(std::nullopt);
  keys.occupy({mods::CTRL, static_cast<std::uint8_t>(Key::K)});
  auto active = std::make_shared<ActiveSet>();
  auto manager = start_hotkey_manager(sim.platform().key_listener(), active);
  ASSERT_TRUE(manager);
  HotkeyRegistry registry;
  const auto taken = register_hotkey(registry, *active, Hotkey{mods::CTRL_LEFT, Key::K});
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().text(), "Platform error: the combination is already taken by another application");
  EXPECT_TRUE(registry.hotkeys.empty());
  EXPECT_TRUE(active->hotkeys.empty());
}

}  // namespace
}  // namespace vireth::shortcut
