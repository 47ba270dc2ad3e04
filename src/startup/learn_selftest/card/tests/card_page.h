// A stand-in for the answer card's page in the card tests: it answers each probe script with the
// reply the test set (its nonce filled in) on the application's events, as the page's bridge
// would, and the card window is a simulated panel.
#pragma once

#include <functional>
#include <optional>
#include <regex>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/sim.h"
#include "platform/sim_shell.h"
#include "startup/learn_selftest/host.h"
#include "startup/learn_selftest/card/probe.h"

namespace vireth::learn_selftest::testing {

// One bus for the whole process: the probe's channel is added to the first one it sees.
inline events::EventBus& card_bus() {
  static auto* bus = new events::EventBus;
  return *bus;
}

inline std::uint64_t probe_nonce(std::string_view script) {
  const std::string text(script);
  std::smatch m;
  if (!std::regex_search(text, m, std::regex("const nonce = ([0-9]+);"))) return ~0ULL;
  return std::stoull(m[1]);
}

class InlineMain final : public runtime::MainThread {
 public:
  void post(std::function<void()> f) override { f(); }
};

struct CardPage {
  platform::SimPlatform sim{platform::sim_state_in("/nonexistent")};
  platform::SimPanels panels;
  runtime::ManualClock clock;
  InlineMain main;
  std::size_t probes = 0;
  // The reply to the next probe (the page's own keys, without the nonce); none: no answer.
  std::function<std::optional<nlohmann::json>()> reply = [] { return std::optional<nlohmann::json>(); };

  CardPage() {
    (void)panels.create_panel({.label = std::string(kCardWindow), .title = "Answer", .width = 400, .height = 300});
    (void)panels.show(kCardWindow);
    sim.state().desktop->edit([](platform::SimDesktopState& s) { s.apps = {platform::sim_text_app(20, "editor", "Card doc")}; });
  }

  SelftestHost host() {
    SelftestHost h{.platform = &sim.platform(), .clock = &clock, .main_thread = &main};
    h.events = &card_bus();
    h.panels = &panels;
    h.has_page = [](std::string_view label) { return label == kCardWindow; };
    h.evaluate_script = [this](std::string_view, std::string_view script) -> std::expected<void, std::string> {
      ++probes;
      if (auto payload = reply()) {
        (*payload)["nonce"] = probe_nonce(script);
        (void)card_bus().emit(kProbeEvent, std::move(*payload));
      }
      return {};
    };
    return h;
  }

  std::vector<std::string> pointer_log() {
    return sim.state().desktop->edit([](platform::SimDesktopState& s) { return s.pointer_log; });
  }
};

}  // namespace vireth::learn_selftest::testing
