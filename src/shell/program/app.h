// The running application: the command-line record and the services every part of the program
// reaches through it (platform, settings, events, runtime, managers, coordinator). It stands for
// the application handle and its shared state: `run` builds it once, set-up and the core
// initialisation fill the services in their fixed order, and it lives until the process ends.
//
// Thread rules: the services are filled on the main thread before the threads that use them
// start; the coordinator slot and the quitting flag may be read from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/app/app_handle.h"
#include "learning/dictionary/store.h"
#include "core/events/events.h"
#include "shell/program/cli.h"
#include "shell/program/gtk_shell.h"
#include "core/machine_facts/machine_facts.h"
#include "audio/audio_manager/recording_manager.h"
#include "history/history_manager/history_manager.h"
#include "models/model_manager/model_manager.h"
#include "transcription/transcription_manager/transcription_manager.h"
#include "platform/platform.h"
#include "core/runtime/runtime.h"
#include "core/settings/store.h"
#include "transcription/transcription_coordinator/coordinator.h"

namespace vireth::first_run {
class FirstRunApp;
}
namespace vireth::model_download {
class EditorDownloadManager;
}
namespace vireth::learn {
class Learning;
}
namespace vireth::auto_update {
class AutoUpdateShared;
}
namespace vireth::command {
class DesktopCommands;
}

namespace vireth::shell {

class DictationWiring;
class DesktopSurfaces;

inline constexpr std::string_view kLogTarget = "vireth_app_lib";

// LEARN_SELFTEST_ACTIVE: set once when the command line (or environment) names a learn self-test.
inline std::atomic<bool> learn_selftest_active{false};

// The shell's own surfaces that set-up and the quit reach. Filled by `run` (run.cpp, this
// folder) over the GTK shell; a headless run leaves them as they are.
struct ShellSurfaces {
  // `reason` says in the log what asked for the main window.
  std::function<void(std::string_view reason)> show_main_window = [](std::string_view) {};
  // Hides the main window; false when there is none to hide (a headless run).
  std::function<bool()> hide_main_window = [] { return false; };
  std::function<void(bool visible)> set_tray_visible = [](bool) {};
  std::function<void(std::string_view title, std::string_view body)> notify = [](std::string_view, std::string_view) {};
  std::function<void()> quit = [] {};  // ends the event loop (the orderly quit follows)
  // Whether the main window is shown and whether it has the keyboard focus, from any thread; none
  // without a main window (a headless run) or when the shell does not answer in time.
  std::function<std::optional<GtkShell::MainWindowFacts>()> main_window_facts = [] { return std::nullopt; };
};

class App {
 public:
  App(cli::CliArgs args, bool headless);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const cli::CliArgs& args() const { return args_; }
  bool headless() const { return headless_; }

  // ---- services, filled by set-up and the core initialisation
  std::unique_ptr<platform::Platform> platform;
  std::filesystem::path data_dir;
  std::unique_ptr<settings::SettingsStore> store;
  std::unique_ptr<machine_facts::ComputerFacts> facts;
  std::unique_ptr<app::AppHandle> handle;
  events::EventBus events;
  std::unique_ptr<runtime::Runtime> runtime;
  std::shared_ptr<model::ModelManager> models;
  std::optional<transcription::TranscriptionManager> transcription;
  std::shared_ptr<audio::AudioRecordingManager> recording;
  std::unique_ptr<history::HistoryManager> history;
  // The personal dictionary over the history database; none before the core initialisation.
  std::unique_ptr<dictionary::DictionaryManager> dictionary;
  // Learning from edits, made with the dictionary; lives until the process ends (its threads
  // refer to it), none before.
  learn::Learning* learning = nullptr;
  ShellSurfaces surfaces;
  // The overlay and the status item of a windowed run; none in a headless one.
  DesktopSurfaces* desktop = nullptr;
  std::unique_ptr<first_run::FirstRunApp> first_run;
  // The AI editor's model download, once the command surface made it.
  std::shared_ptr<model_download::EditorDownloadManager> editor_download;
  // The self-update's shared state, once set-up restored it (none in a headless run).
  std::shared_ptr<auto_update::AutoUpdateShared> auto_update;
  // The voice commands, once the command surface made them (none in a headless run); they live
  // until the process ends.
  command::DesktopCommands* voice_commands = nullptr;
  // The page host's windows and the hand-over of a script to one of their pages, once the command
  // surface started a page host (empty before, without one, and in a headless run): filled by
  // `start_command_surface` (command_surface.cpp).
  std::function<bool(std::string_view window)> page_window;
  std::function<bool(std::string_view window, std::string script)> page_script;
  // The command line as launched, and whether the quit ends in a relaunch (an installed update, or
  // a page's restart: that one runs the running program's own file again, /proc/self/exe).
  std::vector<std::string> launch_args;
  std::atomic<bool> relaunch_after_exit{false};
  std::atomic<bool> relaunch_own_file{false};
  // The program an update installed in this run ("Update now"): a relaunch runs it, the running
  // program's own file being the replaced one.
  std::mutex installed_mutex;
  std::optional<std::filesystem::path> installed_program;
  // A page's restart, held until the page's call has had its answer (the quit closes the page
  // servers): set by the restart `start_command_surface` (command_surface.cpp) hands the shell
  // plugins; declared after `runtime`, so it ends before the runtime does.
  runtime::Timer restart_after_answer;

  // The dictation (actions, output, shortcuts), once the core initialisation published it; none
  // before, and in a headless run. Lives until the process ends once published.
  std::atomic<DictationWiring*> dictation{nullptr};

  // The coordinator, once set-up registered it; none before (a signal then only warns).
  std::shared_ptr<const coordinator::TranscriptionCoordinator> coordinator() const {
    std::lock_guard lock(coordinator_mutex_);
    return coordinator_;
  }
  // The first registration wins; later ones are discarded.
  void register_coordinator(coordinator::TranscriptionCoordinator c) {
    std::lock_guard lock(coordinator_mutex_);
    if (!coordinator_) coordinator_ = std::make_shared<const coordinator::TranscriptionCoordinator>(std::move(c));
  }

  settings::AppSettings settings() const;

 private:
  const cli::CliArgs args_;
  const bool headless_;
  mutable std::mutex coordinator_mutex_;
  std::shared_ptr<const coordinator::TranscriptionCoordinator> coordinator_;
};

}  // namespace vireth::shell
