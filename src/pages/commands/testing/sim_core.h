// The core as the command tests drive it: the simulated platform rooted in a folder of the test,
// the settings store, the application handle (its events go to `events`), the runtime, the
// recording manager, the shortcut and first-run state, and the command table with the whole
// catalogue, every service registered as the application registers it.
#pragma once

#include <filesystem>
#include <memory>

#include "assistant/knowledge/knowledge_app.h"
#include "core/app/app_handle.h"
#include "startup/app_location/app_location.h"
#include "core/bridge/dispatcher.h"
#include "pages/commands/general/general_commands.h"
#include "pages/commands/general/input_setup.h"
#include "startup/first_run/first_run_app.h"
#include "core/events/events.h"
#include "core/machine_facts/machine_facts.h"
#include "audio/audio_manager/recording_manager.h"
#include "platform/sim.h"
#include "core/runtime/runtime.h"
#include "core/settings/store.h"
#include "shortcuts/shortcut/bindings/shortcut_app.h"
#include "textops/sent_input.h"

namespace vireth::commands::testing {

struct SimCore {
  // `root` is emptied first.
  explicit SimCore(const std::filesystem::path& root);
  ~SimCore();

  platform::SimPlatform sim;
  settings::SystemDefaults system;
  std::unique_ptr<settings::SettingsStore> store;
  std::unique_ptr<machine_facts::ComputerFacts> facts;
  std::unique_ptr<app::AppHandle> handle;
  runtime::Runtime runtime{runtime::Runtime::Options{2, 2}};
  std::shared_ptr<audio::AudioRecordingManager> recording;
  events::EventBus events;
  std::shared_ptr<events::RecordingSink> heard = std::make_shared<events::RecordingSink>();
  std::unique_ptr<shortcut::ShortcutApp> shortcuts;
  std::unique_ptr<first_run::FirstRunApp> first_run;
  app_location::MoveSystem move_system = app_location::system_move_system([](int) {});
  textops::KeySimulatorSlot key_simulator;  // empty until initialize_enigo
  ShortcutsMarker shortcuts_marker;
  int main_window_shown = 0;
  MainWindow main_window;
  // The knowledge packs in the data folder; its update server answers nothing.
  knowledge::KnowledgeApp knowledge;
  Services services;
  std::unique_ptr<CommandTable> table;

  std::filesystem::path data_dir() { return *sim.platform().paths().user_data_dir(); }
  // Hands one call from `page` to the table and waits (at most a minute) for its answer, which a
  // task sends from a worker.
  wire::Result<wire::OrderedJson> call(const std::string& name, wire::OrderedJson arguments = wire::OrderedJson::object(),
                                       const std::string& page = "main");
  // The bytes of the settings file, to show that a refused call wrote nothing.
  std::string store_bytes() const;
};

}  // namespace vireth::commands::testing
