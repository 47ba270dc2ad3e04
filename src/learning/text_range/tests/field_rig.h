// A simulated desktop whose applications come from JSON trees, and a manual clock.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/sim.h"
#include "core/runtime/clock.h"

namespace vireth::text_range {

struct FieldRig {
  platform::SimPlatform sim;
  runtime::ManualClock clock;

  platform::Desktop& desktop() { return sim.platform().desktop(); }
  // Adds the application to the front (the first call) or behind the others.
  void add(const std::string& json) {
    auto app = platform::sim_app_from_json(json);
    ASSERT_TRUE(app.has_value()) << app.error();
    sim.state().desktop->edit([&](platform::SimDesktopState& s) { s.apps.push_back(std::move(*app)); });
  }
  int reads() {
    return sim.state().desktop->edit([](platform::SimDesktopState& s) { return s.accessibility_reads; });
  }
};

// A browser window whose page holds `page` (JSON nodes) at `url`.
inline std::string browser_json(const std::string& url, const std::string& page, int pid = 40) {
  return R"({"pid": )" + std::to_string(pid) + R"(, "app_id": "org.chromium.Chromium", "name": "Chromium", "title": "Page",
    "window": {"role": "AXWindow", "children": [
      {"role": "AXTextField", "attributes": {"AXDescription": "Address and search bar"}, "text": "example"},
      {"role": "AXWebArea", "attributes": {"AXURL": ")" + url + R"("}, "children": [)" + page + R"(]}]}})";
}

}  // namespace vireth::text_range
