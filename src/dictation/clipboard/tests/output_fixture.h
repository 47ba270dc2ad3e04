// The output of a dictation on the simulated desktop: a settings store under the test's home, the
// application handle, the key simulator and one text application in front.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "dictation/clipboard/output_app.h"
#include "core/logging/log.h"
#include "core/machine_facts/machine_facts.h"
#include "platform/sim.h"
#include "core/settings/store.h"
#include "textops/applied_formats.h"
#include "textops/detached.h"
#include "textops/hands_off.h"
#include "textops/pasteboard.h"

namespace vireth::clipboard {

inline settings::StoreContext store_context() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const auto dir = std::filesystem::path(std::getenv("HOME")) / "stores" / info->test_suite_name() / info->name();
  std::filesystem::remove_all(dir);
  return {dir, {"en-GB"}, 4, nullptr};
}

class Output : public ::testing::Test {
 protected:
  Output() : store_(store_context()), facts_(sim_.platform().machine(), "0.1.0"), handle_(store_, facts_) {
    slot_.keyboard = &sim_.platform().keyboard();
    desktop().edit([](platform::SimDesktopState& s) {
      s.apps.push_back(platform::sim_text_app(100, "com.example.editor", "Notes"));
      s.pasteboard = {{{{platform::kPlainTextType, "the user's clipboard"}}}};
    });
  }
  ~Output() override {
    EXPECT_TRUE(textops::wait_for_detached_tasks(std::chrono::seconds(5)));
    textops::HANDS_OFF = false;
    textops::clear_applied_formats();
  }

  void settings(const std::function<void(settings::AppSettings&)>& change) {
    ASSERT_TRUE(store_.update_settings([&](settings::AppSettings& s) {
      change(s);
      return true;
    }));
  }
  platform::SimDesktop& desktop() { return *sim_.state().desktop; }
  std::string text() { return desktop().edit([](platform::SimDesktopState& s) { return s.field_text(100); }); }
  std::optional<std::string> clipboard() { return textops::pasteboard_plain_text(sim_.platform().pasteboard()); }
  std::vector<std::string> key_log() {
    return desktop().edit([](platform::SimDesktopState& s) { return s.key_log; });
  }
  platform::SimField& field() { return *desktop().state_locked().focused_field(); }

  log::Capture capture_;
  platform::SimPlatform sim_;
  settings::SettingsStore store_;
  machine_facts::ComputerFacts facts_;
  app::AppHandle handle_;
  textops::KeySimulatorSlot slot_;
  OutputApp app_{handle_, sim_.platform(), slot_};
};

}  // namespace vireth::clipboard
