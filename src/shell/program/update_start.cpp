// The self-update's start-up wiring.
#include "shell/program/update_start.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "startup/auto_update/update_state.h"
#include "startup/auto_update/update_task.h"
#include "startup/auto_update/warm_up.h"
#include "startup/first_run/editor_readiness.h"
#include "pages/app_config/app_config.h"
#include "shell/program/dictation_wiring.h"
#include "shell/program/wiring_check.h"
#include "core/logging/log.h"
#include "models/model_download_manager/editor_download.h"
#include "core/settings/portable.h"

namespace vireth::shell {
namespace {

namespace fs = std::filesystem;
using shell_plugins::updater::Updater;

std::function<std::expected<Updater, shell_plugins::updater::UpdaterError>()> updater_builder(App& app) {
  return [&app] {
    const auto& machine = app.platform->machine();
    return Updater::build(shell_plugins::updater::configured_updater(app.platform->paths().executable(),
                                                                     std::string(machine.os_name()), std::string(machine.arch())),
                          *app.runtime);
  };
}

}  // namespace

bool restore_updates(App& app) {
  auto launch = auto_update::on_launch(*app.store, app.data_dir, configuration().version);
  app.auto_update = std::move(launch.shared);
  return launch.hidden_after_update;
}

commands::UpdateAccess update_access(App& app, GtkShell& shell) {
  commands::UpdateAccess access;
  access.data_dir = app.data_dir;
  access.main_window_visible = [&shell]() -> std::optional<bool> {
    const auto facts = posted_main_window_facts(shell);
    if (!facts) return std::nullopt;
    return facts->visible;
  };
  access.build_updater = updater_builder(app);
  access.installed = [&app](const fs::path& program) {
    std::lock_guard lock(app.installed_mutex);
    app.installed_program = program;
  };
  return access;
}

namespace {

// The update thread's services over the application's.
auto_update::UpdateServices update_services(App& app, GtkShell& shell) {
  auto_update::UpdateServices s;
  s.store = app.store.get();
  s.data_dir = app.data_dir;
  s.shared = app.auto_update;
  s.events = &app.events;
  s.build_updater = updater_builder(app);
  s.bundle_replaceable = [&app] { return auto_update::bundle_replaceable(app.platform->paths().executable()); };
  s.is_recording = [&app] { return app.recording && app.recording->is_recording(); };
  s.model_download_running = [&app] {
    const bool speech = app.models && app.models->download_progress().downloading;
    return speech || (app.editor_download && !app.editor_download->wait_until_idle(std::chrono::milliseconds(0)));
  };
  s.main_window_visible = update_access(app, shell).main_window_visible;
  s.main_window_in_front = [&shell] {
    const auto facts = posted_main_window_facts(shell);
    return facts && facts->visible && facts->focused;
  };
  s.quitting = [&app] { return app.handle->quit_token().stop_requested(); };
  s.restart = [&app] { quit_and_relaunch(app); };
  return s;
}

// The warm-up's after an update: the model's load and the AI editor's server, read when asked.
auto_update::WarmUpServices warm_up_services(App& app) {
  auto_update::WarmUpServices w;
  w.shared = app.auto_update;
  w.events = &app.events;
  w.model_loaded = [&app] {
    if (!app.transcription) return false;
    auto slot = app.transcription->lock_engine();
    return slot->has_value() || app.transcription->engine_holder().load() != 0;
  };
  w.editor_server_not_ready = [&app] {
    auto* dictation = app.dictation.load(std::memory_order_acquire);
    if (!dictation || !app.first_run) return false;
    if (!first_run::resolve_ai_editor_choice(*app.first_run, app.settings())) return false;
    return auto_update::editor_server_on_its_way(dictation->local_server().sidecar_state());
  };
  return w;
}

}  // namespace

bool update_checks_switched_off() {
  const char* checks = std::getenv(kUpdateChecksEnvVar.data());
  return checks && std::string_view(checks) == "off";
}

void start_updates(App& app, GtkShell& shell) {
  if (!app.auto_update) return;
  if (!settings::portable_data_dir(app.platform->paths()) && !update_checks_switched_off()) {
    auto requests = std::make_shared<auto_update::RequestChannel>();
    app.auto_update->set_request_sender(requests);
    auto s = update_services(app, shell);
    std::thread([s = std::move(s), requests]() mutable {
      pthread_setname_np(pthread_self(), "auto-update");
      auto_update::AutoUpdateTask task(std::move(s));
      task.run(*requests);
    }).detach();
  }
  if (app.auto_update->warming()) {
    auto w = warm_up_services(app);
    // On the blocking pool: it sleeps between its looks and must not hold a command worker.
    (void)app.runtime->spawn_blocking([w = std::move(w)] { auto_update::after_update_warm_up(w); });
  }
}

void add_update_records(App& app, GtkShell& shell, WiringCheck& check) {
  if (!app.auto_update) {
    check.missing("UpdateServices");
    check.missing("WarmUpServices");
    return;
  }
  check.record("UpdateServices", update_services(app, shell));
  check.record("WarmUpServices", warm_up_services(app));
}

void quit_and_relaunch(App& app, bool own_file) {
  app.relaunch_own_file.store(own_file);
  app.relaunch_after_exit.store(true);
  app.surfaces.quit();
}

void relaunch_if_asked(App& app) {
  if (!app.relaunch_after_exit.load()) return;
  std::optional<fs::path> executable = app.relaunch_own_file.load() ? std::optional<fs::path>("/proc/self/exe") : app.platform->paths().executable();
  {
    std::lock_guard lock(app.installed_mutex);
    if (app.installed_program) executable = app.installed_program;
  }
  if (!executable) return;
  std::vector<std::string> args = app.launch_args;
  if (args.empty()) args.push_back(executable->string());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  log::flush();
  ::execv(executable->c_str(), argv.data());
  VIRETH_ERROR(auto_update::kAutoUpdateTarget, "Auto update: the relaunch failed ({})", std::strerror(errno));
}

}  // namespace vireth::shell
