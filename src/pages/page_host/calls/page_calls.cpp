// Routing one page call to the shell plugins or the command dispatcher.
#include "pages/page_host/calls/page_calls.h"

#include <memory>
#include <utility>

#include "pages/app_config/page_permissions.h"

namespace vireth::page_host {

void route_page_call(runtime::MainThread& main, const PageCallRoutes& routes, commands::CommandCall call) {
  if (call.name.starts_with(shell::kPluginPrefix)) {
    if (auto access = shell::check_plugin_access(call.name, call.page, shell::PageOrigin::local); !access) {
      return call.reply(std::unexpected(access.error()));
    }
    if (!routes.plugins) return call.reply(std::unexpected(call.name + ": not available in this build"));
    const bool off_main = routes.background && shell_plugins::ShellPlugins::waits_on_network(call.name);
    auto run = [plugins = routes.plugins, call = std::move(call)] { call.reply(plugins->call(call.name, call.page, call.arguments)); };
    if (off_main) {
      (void)routes.background->spawn(std::move(run));
      return;
    }
    main.post(std::move(run));
    return;
  }
  main.post([dispatch = routes.dispatch, call = std::move(call)]() mutable {
    // The reply is kept for the "not found" answer: a call no handler took comes back unanswered.
    auto reply = call.reply;
    const std::string name = call.name;
    if (!dispatch(std::move(call))) reply(std::unexpected(commands::command_not_found(name)));
  });
}

std::string page_query(std::string_view window, const shell_plugins::ShellPlugins* plugins) {
  std::string query = "window=" + std::string(window);
  if (plugins) query += "&platform=" + std::string(plugins->platform_name());
  return query;
}

}  // namespace vireth::page_host
