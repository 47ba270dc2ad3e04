// A card over a History database, the simulated panels on one 1440 x 900 screen, a clock moved by
// hand, and every event the card sends recorded. Threads the card would start are kept, not run.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "assistant/answer_card/card.h"
#include "assistant/answer_card/history_link.h"
#include "core/logging/log.h"
#include "core/machine_facts/machine_facts.h"
#include "history/history_manager/tests/test_support.h"
#include "platform/sim.h"
#include "platform/sim_shell.h"

namespace vireth::answer_card::testing {

struct SentEvent {
  std::string window;
  std::string event;
  wire::OrderedJson payload;
};

class CardTest : public history::testing::HistoryFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(manager->init_database().has_value());
    facts = std::make_unique<machine_facts::ComputerFacts>(sim.platform().machine(), "0.1.0");
    app = std::make_unique<app::AppHandle>(store, *facts);
    app->event_sink = [this](std::string_view window, std::string_view event, const wire::OrderedJson& payload) {
      sent.push_back({std::string(window), std::string(event), payload});
      return wire::Status{};
    };
    reset_card();
    panels.set_screens({platform::Screen{0, 0, 1440, 900, 1.0}});
    panels.set_pointer(platform::Point{700, 400});
    auto& host = card_host();
    host = CardHost{};
    host.panels = &panels;
    host.clock = &clock;
    host.spawn = [this](std::function<void()> body) { spawned.push_back(std::move(body)); };
    use_history(host, manager.get());
    host.is_this_app = [](const textops::FrontApp& a) { return a.pid == 1; };
    host.frontmost_app = [this] { return front; };
    host.card_keys_hook = [this](bool on) { hook_calls.push_back(on); };
  }
  void TearDown() override {
    reset_card();
    card_host() = CardHost{};
  }

  static void reset_card() {
    card_slot().card.reset();
    auto& s = card_shared();
    for (auto* flag : {&s.card_keys_taken, &s.pointer_in_card, &s.card_typing, &s.card_in_ask_page, &s.ask_page_mic,
                       &s.chip_in_flight, &s.card_watcher_running, &s.identity_asked, &s.context_names_maker, &s.voice_warmed})
      flag->store(false);
    s.last_other_app.set(std::nullopt);
    s.pending_answer_context.set(std::nullopt);
    s.last_heard_question.set(std::nullopt);
    s.typing_return_app.set(std::nullopt);
    s.last_keys_back_at.set(std::nullopt);
    s.last_pointer_at.set(std::nullopt);
    s.saved_pill_position.set(std::nullopt);
  }

  // The card as it is now (a copy); none when there is none.
  std::optional<AnswerCard> card() {
    std::lock_guard lock(card_slot().mutex);
    return card_slot().card;
  }
  template <class F>
  void edit(F&& change) {
    std::lock_guard lock(card_slot().mutex);
    change(*card_slot().card);
  }
  std::vector<SentEvent> events(std::string_view name) const {
    std::vector<SentEvent> out;
    for (const auto& e : sent)
      if (e.event == name) out.push_back(e);
    return out;
  }
  // Shows a question and finishes it with `answer`.
  std::uint64_t answered(const std::string& question, const std::string& answer) {
    const auto id = show_answer_card(*app, question);
    finish_answer(*app, id, answer, kNoNote);
    return id;
  }

  platform::SimPlatform sim;
  platform::SimPanels panels;
  runtime::ManualClock clock;
  std::unique_ptr<machine_facts::ComputerFacts> facts;
  std::unique_ptr<app::AppHandle> app;
  std::vector<SentEvent> sent;
  std::vector<std::function<void()>> spawned;
  std::vector<bool> hook_calls;
  std::optional<textops::FrontApp> front = textops::FrontApp{"org.example.editor", std::nullopt, 100};
  log::Capture capture;
};

}  // namespace vireth::answer_card::testing
