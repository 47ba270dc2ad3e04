// A simulated desktop with one text application in front, for the text-operation tests.
#pragma once

#include <gtest/gtest.h>

#include "platform/sim.h"
#include "textops/detached.h"
#include "textops/hands_off.h"

namespace vireth::textops {

class SimDesk : public ::testing::Test {
 protected:
  SimDesk() {
    desktop().edit([](platform::SimDesktopState& s) { s.apps.push_back(platform::sim_text_app(100, "com.example.editor", "Notes")); });
  }
  ~SimDesk() override {
    EXPECT_TRUE(wait_for_detached_tasks(std::chrono::seconds(5)));
    HANDS_OFF = false;
  }

  platform::SimDesktop& desktop() { return *sim_.state().desktop; }
  platform::Platform& p() { return sim_.platform(); }
  platform::Keyboard& keys() { return sim_.platform().keyboard(); }
  platform::SimField& field() { return *desktop().state_locked().focused_field(); }
  std::vector<std::string> key_log() {
    return desktop().edit([](platform::SimDesktopState& s) { return s.key_log; });
  }
  void clear_log() {
    desktop().edit([](platform::SimDesktopState& s) { s.key_log.clear(); });
  }
  std::string text() { return desktop().edit([](platform::SimDesktopState& s) { return s.field_text(100); }); }
  void set_text(const std::u16string& value, std::int64_t anchor, std::int64_t focus) {
    desktop().edit([&](platform::SimDesktopState& s) {
      auto& f = *s.focused_field();
      f.value = value;
      f.styles.clear();
      f.anchor = anchor;
      f.focus = focus;
    });
  }

  platform::SimPlatform sim_;
};

}  // namespace vireth::textops
