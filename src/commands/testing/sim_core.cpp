// The command tests' core over the simulated platform.
#include "commands/testing/sim_core.h"

#include "commands/general/catalogue.h"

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
    return window.empty() ? events.emit(event, payload) : events.emit_to(window, event, payload);
  };
  recording = audio::AudioRecordingManager::create(*handle, sim.platform(), nullptr);
  shortcuts = std::make_unique<shortcut::ShortcutApp>(*handle, sim.platform().key_listener(), runtime);
  first_run = std::make_unique<first_run::FirstRunApp>(*handle, sim.platform().permissions(), runtime);
  main_window.show = [this] { ++main_window_shown; };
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
  events.add_sink(heard);
  table = std::make_unique<CommandTable>(services, runtime);
  add_command_catalogue(*table);
}

SimCore::~SimCore() = default;

}  // namespace vireth::commands::testing
