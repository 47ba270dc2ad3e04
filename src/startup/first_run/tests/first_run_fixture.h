// A first-run application on a simulated computer: a settings store in a fresh folder, the
// pages' events recorded, a task runtime, and what the first run asked of the coordinator.
#pragma once

#include <mutex>
#include <vector>

#include "core/settings/tests/store_fixture.h"
#include "startup/first_run/first_run_app.h"
#include "core/machine_facts/machine_facts.h"
#include "platform/sim.h"

namespace vireth::first_run {

struct Sent {
  std::string window, event;
  wire::OrderedJson payload;
};

class FirstRunTest : public settings::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    store = std::make_unique<settings::SettingsStore>(context());
    build();
  }

  // Makes the handle and the application afresh (the machine facts are read once per object).
  void build() {
    app.reset();
    handle.reset();
    facts = std::make_unique<machine_facts::ComputerFacts>(sim.platform().machine(), "0.1.0");
    handle = std::make_unique<app::AppHandle>(*store, *facts);
    handle->event_sink = [this](std::string_view w, std::string_view e, const wire::OrderedJson& p) -> wire::Status {
      std::lock_guard lock(sent_mutex);
      sent.push_back({std::string(w), std::string(e), p});
      return {};
    };
    app = std::make_unique<FirstRunApp>(*handle, sim.platform().permissions(), runtime);
    install();
  }
  // Fills the slots of a fresh application.
  virtual void install() {}
  void set_memory(std::optional<std::uint64_t> bytes) {
    sim.state().memory_bytes = bytes;
    build();
  }

  // Changes the stored record.
  void change(const std::function<void(settings::AppSettings&)>& f) {
    auto s = *store->get_settings();
    f(s);
    ASSERT_TRUE(store->write_settings(s).has_value());
  }
  settings::AppSettings stored_record() { return *store->get_settings(); }
  std::vector<Sent> events(std::string_view name) {
    std::lock_guard lock(sent_mutex);
    std::vector<Sent> found;
    for (const auto& s : sent) {
      if (s.event == name) found.push_back(s);
    }
    return found;
  }

  platform::SimPlatform sim;
  runtime::Runtime runtime{{.workers = 2, .blocking = 1}};
  std::unique_ptr<settings::SettingsStore> store;
  std::unique_ptr<machine_facts::ComputerFacts> facts;
  std::unique_ptr<app::AppHandle> handle;
  std::unique_ptr<FirstRunApp> app;
  std::mutex sent_mutex;
  std::vector<Sent> sent;
};

}  // namespace vireth::first_run
