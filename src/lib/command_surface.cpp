// The command table and the page host of a desktop run.
#include "lib/command_surface.h"

#include <cstdio>
#include <cstdlib>

#include "commands/general/catalogue.h"
#include "commands/general/general_commands.h"
#include "lib/app_config.h"
#include "lib/page_permissions.h"
#include "logging/log.h"
#include "page_assets/asset_table.h"
#include "page_host/loopback/loopback_host.h"
#include "shell_plugins/shell_plugins.h"

namespace vireth::shell {

void start_command_surface(App& app, runtime::MainThread& main) {
  // Both live until the process ends.
  auto* services = new commands::Services;
  services->add_unowned(*app.store);
  services->add(std::make_shared<settings::SystemDefaults>(
      settings::SystemDefaults{settings::app_language_from(app.platform->locale().preferred_languages())}));
  services->add_unowned(*app.platform);
  services->add_unowned(*app.handle);
  services->add_unowned(app.events);
  if (app.recording) services->add(app.recording);
  services->add(std::make_shared<commands::MainWindow>(commands::MainWindow{[&app] { app.surfaces.show_main_window(); }}));
  auto* table = new commands::CommandTable(*services, *app.runtime);
  commands::add_command_catalogue(*table);
  commands::install_command_table(table);

  const char* host = std::getenv(kPageHostEnvVar.data());
  if (!host || std::string_view(host) != "loopback") return;
  // Both live until the process ends.
  const auto* context = new ApplicationContext(generated_context(page_assets::embedded_assets()));
  const auto* plugins = new shell_plugins::ShellPlugins(*app.platform, app.events);
  page_host::LoopbackOptions options;
  options.assets = context->assets;
  options.plugins = plugins;
  options.windows = {std::string(kMainWindow), std::string(kRecordingOverlayWindow), std::string(kAnswerCardWindow)};
  options.dispatch = [](commands::CommandCall call) { return commands::invoke_dispatcher(std::move(call)); };
  auto started = page_host::LoopbackHost::start(main, app.events, std::move(options));
  if (!started) {
    VIRETH_ERROR(kLogTarget, "Loopback page host not started: {}", started.error());
    return;
  }
  auto* loopback = started->release();  // lives until the process ends
  for (const auto window : {kMainWindow, kRecordingOverlayWindow, kAnswerCardWindow}) {
    std::printf("%.*s %s\n", static_cast<int>(window.size()), window.data(), loopback->url(window).c_str());
  }
  std::fflush(stdout);
}

}  // namespace vireth::shell
