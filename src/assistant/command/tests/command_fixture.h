// A voice-command run on the simulated desktop: a settings store in a fresh folder (which is
// also the phrasing memory's folder), the pages' events recorded, a hand-run clock, the last
// insertion records over a world the test sets, and the process-wide command slots emptied.
// Background work (answers streaming onto the card) runs on a runtime of the test's own, which
// the test's end waits for, so no task outlives the handle and event record it writes to.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "core/runtime/runtime.h"
#include "core/settings/tests/store_fixture.h"
#include "assistant/answer_card/card_record.h"
#include "assistant/ask/pipeline.h"
#include "learning/phrasing_memory/phrasing_memory.h"
#include "assistant/command/route.h"
#include "assistant/command/services.h"
#include "assistant/command/talk.h"
#include "core/machine_facts/machine_facts.h"
#include "platform/sim.h"

namespace vireth::command {

class CommandWorld final : public InsertionWorld {
 public:
  runtime::Clock& clock() override { return clock_; }
  std::optional<std::int32_t> front_pid() override { return front; }
  bool event_tap_running() override { return false; }
  std::optional<Instant> last_user_input_instant() override { return std::nullopt; }
  std::uint8_t seconds_since_user_input(Instant) override { return 0; }

  runtime::ManualClock clock_;
  std::optional<std::int32_t> front = 100;
};

struct SentEvent {
  std::string window, event;
  wire::OrderedJson payload;
};

class CommandTest : public settings::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    pool = std::make_unique<runtime::Runtime>(runtime::Runtime::Options{});
    runtime::use_shared_runtime(pool.get());
    store = std::make_unique<settings::SettingsStore>(context());
    facts = std::make_unique<machine_facts::ComputerFacts>(sim.platform().machine(), "0.1.0");
    handle = std::make_unique<app::AppHandle>(*store, *facts);
    handle->event_sink = [this](std::string_view w, std::string_view e, const wire::OrderedJson& p) -> wire::Status {
      std::lock_guard lock(sent_mutex);
      sent.push_back({std::string(w), std::string(e), p});
      return {};
    };
    world.clock_.advance(std::chrono::hours(1));
    services = std::make_unique<CommandServices>(CommandServices{.app = *handle, .records = records, .clock = world.clock_});
    services->unix_seconds = [this] { return unix_now; };
    services->desktop = &sim.platform().desktop();
    services->pasteboard = &sim.platform().pasteboard();
    services->data_dir = dir;
    ask_services = std::make_unique<ask::AskServices>(ask::AskServices{*handle, {}, {}, {}, {}, ask::default_ask_stages(*handle)});
    services->run_ask_command = [this](const AskRequest& r) { return ask::run_ask_request(*ask_services, r); };
    reset_talk_state();
    reset_last_utterance();
    reset_phrasing_cache();
    answer_card::card_slot().card.reset();
    answer_card::ask_page_flags().listening = false;
    answer_card::ask_page_flags().open = false;
  }
  void TearDown() override {
    pool.reset();  // waits for the work still running
    runtime::use_shared_runtime(nullptr);
    reset_phrasing_cache();
  }

  void change(const std::function<void(settings::AppSettings&)>& f) {
    auto s = *store->get_settings();
    f(s);
    ASSERT_TRUE(store->write_settings(s).has_value());
  }
  std::vector<SentEvent> events(std::string_view name) {
    std::lock_guard lock(sent_mutex);
    std::vector<SentEvent> found;
    for (const auto& s : sent)
      if (s.event == name) found.push_back(s);
    return found;
  }
  void open_card(answer_card::CardState state) {
    auto& slot = answer_card::card_slot();
    std::lock_guard lock(slot.mutex);
    if (!slot.card) slot.card = answer_card::AnswerCard{};
    slot.card->state = state;
  }
  // The card as it is now; none when there is none.
  std::optional<answer_card::AnswerCard> card_now() {
    auto& slot = answer_card::card_slot();
    std::lock_guard lock(slot.mutex);
    return slot.card;
  }
  // A text field in front holding `text`, with `selected` (a part of it) selected.
  void front_field(const std::string& text, const std::string& selected = "") {
    sim.state().desktop->edit([&](platform::SimDesktopState& s) {
      s.apps.clear();
      s.apps.push_back(platform::sim_text_app(100, "com.example.editor", "Doc", text));
      if (!selected.empty()) {
        auto& f = s.apps.front().fields.front();
        const auto at = static_cast<std::int64_t>(text.find(selected));
        f.anchor = at;
        f.focus = at + static_cast<std::int64_t>(selected.size());
      }
    });
  }
  std::vector<PhrasingEntry> stored_memory() {
    reset_phrasing_cache();
    return load_phrasing_memory(dir);
  }

  platform::SimPlatform sim;
  std::unique_ptr<runtime::Runtime> pool;
  std::unique_ptr<settings::SettingsStore> store;
  std::unique_ptr<machine_facts::ComputerFacts> facts;
  std::unique_ptr<app::AppHandle> handle;
  CommandWorld world;
  InsertionRecords records{world};
  std::unique_ptr<CommandServices> services;
  std::unique_ptr<ask::AskServices> ask_services;
  std::uint64_t unix_now = 1'700'000'000;
  std::mutex sent_mutex;
  std::vector<SentEvent> sent;
};

}  // namespace vireth::command
