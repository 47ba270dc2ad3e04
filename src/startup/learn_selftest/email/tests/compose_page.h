// A compose page in the simulated browser for the e-mail writing tests: the window of an
// application made from an accessibility tree, the overlay page as a stand-in that answers each
// probe with the reply the test set (its nonce filled in) on the application's events, and a host
// on a hand-run clock whose key actions run at once.
#pragma once

#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/events/events.h"
#include "platform/sim.h"
#include "platform/sim_shell.h"
#include "startup/learn_selftest/host.h"
#include "startup/learn_selftest/email/readback.h"
#include "textops/detached.h"

namespace vireth::learn_selftest::testing {

using nlohmann::json;

// One bus for the whole process: the overlay probe's channel is added to the first one it sees.
inline events::EventBus& overlay_bus() {
  static auto* bus = new events::EventBus;
  return *bus;
}

class InlineMain final : public runtime::MainThread {
 public:
  void post(std::function<void()> f) override { f(); }
};

// A labelled node of a compose window; `text` makes it a field.
inline json field(std::string role, std::string label, std::optional<std::string> text = std::string(), bool focused = false) {
  json node = {{"role", std::move(role)}, {"attributes", {{"AXDescription", std::move(label)}}}};
  if (text) node["text"] = *text;
  if (focused) node["focused"] = true;
  return node;
}

inline json page_app(std::string title, json children) {
  return {{"pid", 40}, {"app_id", "sim.browser"}, {"title", std::move(title)}, {"window_number", 40},
          {"window", {{"role", "AXWindow"}, {"children", {{{"role", "AXWebArea"}, {"children", std::move(children)}}}}}}};
}

struct ComposePage {
  platform::SimPlatform sim{platform::sim_state_in("/nonexistent")};
  platform::SimPanels panels;
  runtime::ManualClock clock;
  InlineMain main;
  std::vector<std::uint64_t> probe_nonces;
  // The answers to the next probe, given its nonce and the earlier probes' nonces; each is emitted
  // in order (the page's own keys; the test sets "nonce").
  std::function<std::vector<json>(std::uint64_t nonce)> answers = [](std::uint64_t) { return std::vector<json>{}; };

  ComposePage() {
    (void)panels.create_panel({.label = std::string(kOverlayWindow), .title = "", .width = 288, .height = 72});
  }
  // A written text's clipboard is given back a second later on a thread of its own, through this
  // platform's pasteboard: the platform must outlive it, as the program's does.
  ~ComposePage() { EXPECT_TRUE(textops::wait_for_detached_tasks(std::chrono::seconds(30))); }

  // The page's window in front of the others.
  void show(const json& app) {
    auto made = platform::sim_app_from_json(app.dump());
    ASSERT_TRUE(made.has_value()) << made.error();
    sim.state().desktop->edit([&](platform::SimDesktopState& s) {
      s.apps.erase(std::remove_if(s.apps.begin(), s.apps.end(), [&](const auto& a) { return a.pid == made->pid; }), s.apps.end());
      s.apps.insert(s.apps.begin(), std::move(*made));
    });
  }

  SelftestHost host() {
    SelftestHost h{.platform = &sim.platform(), .clock = &clock, .main_thread = &main, .key_forms = KeyForms::Simulated};
    h.events = &overlay_bus();
    h.panels = &panels;
    h.has_page = [](std::string_view label) { return label == kOverlayWindow; };
    h.evaluate_script = [this](std::string_view, std::string_view script) -> std::expected<void, std::string> {
      const std::string text(script);
      std::smatch m;
      if (!std::regex_search(text, m, std::regex("const nonce = ([0-9]+);"))) return std::unexpected(std::string("no nonce"));
      const std::uint64_t nonce = std::stoull(m[1]);
      probe_nonces.push_back(nonce);
      for (auto& answer : answers(nonce)) (void)overlay_bus().emit(kOverlayProbeEvent, std::move(answer));
      return {};
    };
    return h;
  }

  std::vector<std::string> key_log() {
    return sim.state().desktop->edit([](platform::SimDesktopState& s) { return s.key_log; });
  }
};

}  // namespace vireth::learn_selftest::testing
