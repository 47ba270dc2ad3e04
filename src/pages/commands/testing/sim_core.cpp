// The command tests' core over the simulated platform.
#include "pages/commands/testing/sim_core.h"

#include <fstream>
#include <future>
#include <sstream>

#include "pages/commands/general/catalogue.h"

namespace vireth::commands::testing {

SimCore::SimCore(const std::filesystem::path& root) : sim([&] {
  std::filesystem::remove_all(root);
  return platform::sim_state_in(root);
}()) {
  settings::StoreContext context;
  context.data_dir = data_dir();
  context.system = system;
  store = std::make_unique<settings::SettingsStore>(std::move(context));
  facts = std::make_unique<machine_facts::ComputerFacts>(sim.platform().machine(), "1.0.0");
  handle = std::make_unique<app::AppHandle>(*store, *facts);
  handle->event_sink = [this](std::string_view window, std::string_view event, const wire::OrderedJson& payload) {
    return events.send(window, event, payload);
  };
  recording = audio::AudioRecordingManager::create(*handle, sim.platform(), nullptr);
  shortcuts = std::make_unique<shortcut::ShortcutApp>(*handle, sim.platform().key_listener(), runtime);
  first_run = std::make_unique<first_run::FirstRunApp>(*handle, sim.platform().permissions(), runtime);
  main_window.show = [this] { ++main_window_shown; };
  knowledge.data_dir = [this]() -> std::expected<std::filesystem::path, std::string> { return data_dir(); };
  knowledge.runtime = &runtime;
  knowledge.server = "https://127.0.0.1:1";
  knowledge.now_seconds = [] { return std::int64_t{0}; };
  knowledge.sleep = [](std::chrono::milliseconds) {};
  knowledge.emit = [this](std::string_view event, const wire::OrderedJson& payload) { (void)events.emit(event, payload); };
  services.add_unowned(*store);
  services.add_unowned(system);
  services.add_unowned(sim.platform());
  services.add_unowned(*handle);
  services.add(recording);
  services.add_unowned(main_window);
  services.add_unowned(events);
  services.add_unowned(*shortcuts);
  services.add_unowned(*first_run);
  services.add_unowned(move_system);
  services.add_unowned(key_simulator);
  services.add_unowned(shortcuts_marker);
  services.add_unowned(knowledge);
  events.add_sink(heard);
  table = std::make_unique<CommandTable>(services, runtime);
  add_command_catalogue(*table);
}

SimCore::~SimCore() = default;

wire::Result<wire::OrderedJson> SimCore::call(const std::string& name, wire::OrderedJson arguments, const std::string& page) {
  using Answer = wire::Result<wire::OrderedJson>;
  auto answer = std::make_shared<std::promise<Answer>>();
  auto future = answer->get_future();
  if (!table->invoke(CommandCall{name, std::move(arguments), page, [answer](Answer a) { answer->set_value(std::move(a)); }}))
    return std::unexpected(command_not_found(name));
  if (future.wait_for(std::chrono::minutes(1)) != std::future_status::ready) return std::unexpected("no answer within a minute");
  return future.get();
}

std::string SimCore::store_bytes() const {
  std::ifstream in(store->file(), std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace vireth::commands::testing
