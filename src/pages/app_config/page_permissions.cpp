// The resolved permission table: each grant names a plugin (or a part of the shell), its
// commands, and the windows it applies to. Nothing is granted for clipboard-manager, deep-link,
// notification and log, nor for the commands of the other plugins that are not listed here.
#include "pages/app_config/page_permissions.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <span>

namespace vireth::shell {
namespace {

constexpr std::array<std::string_view, 3> kAllWindows = {kMainWindow, kRecordingOverlayWindow, kAnswerCardWindow};
constexpr std::array<std::string_view, 1> kMainOnly = {kMainWindow};

struct Grant {
  std::string_view plugin;  // the name in "plugin:{plugin}|{command}"
  std::initializer_list<std::string_view> commands;
  std::span<const std::string_view> windows;
};

// The shell's own groups (core:app, core:window, ...) appear under their part's name.
const Grant kGrants[] = {
    {"app", {"version", "name", "identifier", "bundle_type", "register_listener", "remove_listener", "shell_version"}, kAllWindows},
    {"event", {"emit", "emit_to", "listen", "unlisten"}, kAllWindows},
    {"image", {"new", "from_bytes", "from_path", "rgba", "size"}, kAllWindows},
    {"menu",
     {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "create_default", "set_as_app_menu",
      "set_as_window_menu", "text", "set_text", "is_enabled", "set_enabled", "set_accelerator", "set_as_windows_menu_for_nsapp",
      "set_as_help_menu_for_nsapp", "is_checked", "set_checked", "set_icon"},
     kAllWindows},
    {"path", {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}, kAllWindows},
    {"resources", {"close"}, kAllWindows},
    {"tray",
     {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible", "set_temp_dir_path",
      "set_icon_as_template", "set_show_menu_on_left_click"},
     kAllWindows},
    {"webview", {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}, kAllWindows},
    {"window",
     {"get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size", "is_fullscreen",
      "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable", "is_maximizable", "is_minimizable",
      "is_closable", "is_visible", "is_enabled", "title", "current_monitor", "primary_monitor", "monitor_from_point",
      "available_monitors", "cursor_position", "theme", "is_always_on_top", "internal_toggle_maximize", "start_dragging"},
     kAllWindows},
    {"dialog", {"ask", "confirm", "message", "open", "save"}, kAllWindows},
    // Only the file commands the main window's pages use (recordings, dictionary import and export);
    // the overlay's and the answer card's pages touch no file.
    {"fs", {"read_file", "read_text_file", "write_text_file"}, kMainOnly},
    {"global-shortcut", {"is_registered", "register", "unregister", "unregister_all"}, kAllWindows},
    {"macos-permissions",
     {"check_accessibility_permission", "request_accessibility_permission", "check_full_disk_access_permission",
      "request_full_disk_access_permission", "check_screen_recording_permission", "request_screen_recording_permission",
      "check_microphone_permission", "request_microphone_permission", "check_camera_permission", "request_camera_permission",
      "check_input_monitoring_permission", "request_input_monitoring_permission"},
     kAllWindows},
    {"opener", {"open_url", "reveal_item_in_dir"}, kAllWindows},
    {"os", {"locale"}, kAllWindows},
    {"process", {"exit", "restart"}, kAllWindows},
    {"store", {"load", "get_store", "set", "get", "has", "delete", "clear", "reset", "keys", "values", "entries", "length", "reload", "save"},
     kAllWindows},
    {"updater", {"check", "download", "install", "download_and_install"}, kAllWindows},
    {"autostart", {"enable", "disable", "is_enabled"}, kMainOnly},
};

bool applies_to(const Grant& grant, std::string_view window) {
  return std::ranges::find(grant.windows, window) != grant.windows.end();
}

}  // namespace

std::string not_allowed_by_acl(std::string_view command) { return "Command " + std::string(command) + " not allowed by ACL"; }

std::expected<void, std::string> check_plugin_access(std::string_view command, std::string_view window, PageOrigin origin) {
  if (origin == PageOrigin::local && command.starts_with(kPluginPrefix)) {
    const auto rest = command.substr(kPluginPrefix.size());
    const auto bar = rest.find('|');
    if (bar != std::string_view::npos) {
      const auto plugin = rest.substr(0, bar);
      const auto name = rest.substr(bar + 1);
      for (const auto& grant : kGrants) {
        if (grant.plugin != plugin || !applies_to(grant, window)) continue;
        if (std::ranges::find(grant.commands, name) != grant.commands.end()) return {};
      }
    }
  }
  return std::unexpected(not_allowed_by_acl(command));
}

std::size_t allowed_plugin_commands(std::string_view window) {
  std::size_t count = 0;
  for (const auto& grant : kGrants) {
    if (applies_to(grant, window)) count += grant.commands.size();
  }
  return count;
}

}  // namespace vireth::shell
