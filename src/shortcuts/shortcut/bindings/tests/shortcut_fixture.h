// A shortcut application over the simulated platform: a settings store in a fresh folder under
// the test's home, the simulated keyboard, a runtime, the coordinator's inbox and a log capture.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include "core/logging/log.h"
#include "core/machine_facts/machine_facts.h"
#include "platform/sim.h"
#include "shortcuts/shortcut/bindings/shortcut_app.h"
#include "shortcuts/shortcut/bindings/tests/coordinator_inbox.h"
#include "shortcuts/shortcut/hotkey.h"

namespace vireth::shortcut {

class ShortcutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::path(std::getenv("HOME")) / "shortcuts" / info->test_suite_name() / info->name();
    std::filesystem::remove_all(dir_);
    store_ = std::make_unique<settings::SettingsStore>(settings::StoreContext{dir_, {"en-GB"}, 4, nullptr});
    facts_ = std::make_unique<machine_facts::ComputerFacts>(sim_.platform().machine(), "1.0.0");
    handle_ = std::make_unique<app::AppHandle>(*store_, *facts_);
    handle_->event_sink = [this](std::string_view window, std::string_view event, const wire::OrderedJson& payload) {
      std::lock_guard lock(events_mutex_);
      events_.push_back({std::string(window), std::string(event), payload});
      return wire::Status{};
    };
    runtime_ = std::make_unique<runtime::Runtime>(runtime::Runtime::Options{2, 1});
    app_ = std::make_unique<ShortcutApp>(*handle_, sim_.platform().key_listener(), *runtime_);
    app_->set_coordinator(inbox_.coordinator());
  }
  void TearDown() override {
    app_.reset();
    runtime_.reset();
  }

  void set_implementation(settings::KeyboardImplementation implementation) {
    ASSERT_TRUE(store_->update_settings([&](settings::AppSettings& s) {
      s.keyboard_implementation = implementation;
      return true;
    }));
  }
  settings::AppSettings stored() { return *store_->get_settings(); }

  // Presses and releases a binding string's combination on the simulated keyboard (the left
  // side of a modifier either side will do).
  void press(std::string_view combination) {
    const auto h = *parse_hotkey(combination);
    Modifiers held = h.modifiers & mods::FN;
    for (const auto& [left, right] : {std::pair{mods::CMD_LEFT, mods::CMD_RIGHT}, std::pair{mods::SHIFT_LEFT, mods::SHIFT_RIGHT},
                                     std::pair{mods::CTRL_LEFT, mods::CTRL_RIGHT}, std::pair{mods::OPT_LEFT, mods::OPT_RIGHT}}) {
      if (h.modifiers & left) held |= left;
      else if (h.modifiers & right) held |= right;
    }
    keys().chord(held, static_cast<std::uint8_t>(*h.key));
  }

  // The next request the coordinator receives, waiting at most two seconds.
  std::optional<coordinator::InputMessage> next_request() { return inbox_.next(std::chrono::seconds(2)); }
  bool no_request() { return !inbox_.next(std::chrono::milliseconds(150)); }

  struct Emitted {
    std::string window, event;
    wire::OrderedJson payload;
  };
  std::vector<Emitted> events() {
    std::lock_guard lock(events_mutex_);
    return events_;
  }

  platform::SimKeys& keys() { return *sim_.state().keys; }

  log::Capture capture_;
  platform::SimPlatform sim_;
  std::filesystem::path dir_;
  std::unique_ptr<settings::SettingsStore> store_;
  std::unique_ptr<machine_facts::ComputerFacts> facts_;
  std::unique_ptr<app::AppHandle> handle_;
  std::unique_ptr<runtime::Runtime> runtime_;
  std::unique_ptr<ShortcutApp> app_;
  testing::CoordinatorInbox inbox_;
  std::mutex events_mutex_;
  std::vector<Emitted> events_;
};

}  // namespace vireth::shortcut
