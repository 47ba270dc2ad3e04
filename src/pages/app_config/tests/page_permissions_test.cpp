// The page permissions: which window may call which plugin command.
#include <gtest/gtest.h>

#include "pages/app_config/page_permissions.h"

namespace vireth::shell {
namespace {

TEST(PagePermissions, EachWindowsCommands) {
  const struct {
    const char* command;
    const char* window;
    bool allowed;
  } cases[] = {
      {"plugin:autostart|enable", "main", true},
      {"plugin:autostart|enable", "recording_overlay", false},
      {"plugin:autostart|enable", "answer_card", false},
      {"plugin:autostart|is_enabled", "main", true},
      {"plugin:window|start_dragging", "answer_card", true},
      {"plugin:window|set_size", "main", false},
      {"plugin:window|close", "answer_card", false},
      {"plugin:os|locale", "recording_overlay", true},
      {"plugin:os|hostname", "main", false},
      {"plugin:fs|read_text_file", "main", true},
      {"plugin:fs|read_file", "main", true},
      {"plugin:fs|write_text_file", "main", true},
      {"plugin:fs|write_text_file", "answer_card", false},
      {"plugin:fs|write_text_file", "recording_overlay", false},
      {"plugin:fs|read_text_file", "answer_card", false},
      {"plugin:fs|read_file", "recording_overlay", false},
      {"plugin:fs|read_dir", "main", false},
      {"plugin:fs|exists", "main", false},
      {"plugin:fs|write_file", "main", false},
      {"plugin:opener|open_url", "main", true},
      {"plugin:clipboard-manager|read_text", "main", false},
      {"plugin:deep-link|get_current", "main", false},
      {"plugin:notification|notify", "main", false},
      {"plugin:log|log", "main", false},
      {"plugin:global-shortcut|register", "recording_overlay", true},
      {"plugin:macos-permissions|check_microphone_permission", "main", true},
      {"plugin:updater|download_and_install", "main", true},
      {"plugin:store|save", "answer_card", true},
      // names are matched whole and by letter case; another window's label is granted nothing
      {"plugin:Autostart|enable", "main", false},
      {"plugin:autostart|enable ", "main", false},
      {"plugin:autostart", "main", false},
      {"autostart|enable", "main", false},
      {"plugin:autostart|enable", "Main", false},
      {"plugin:os|locale", "settings", false},
      {"plugin:os|locale", "", false},
  };
  for (const auto& c : cases) {
    const auto access = check_plugin_access(c.command, c.window, PageOrigin::local);
    EXPECT_EQ(access.has_value(), c.allowed) << c.command << " from " << c.window;
    if (!c.allowed) {
      ASSERT_FALSE(access.has_value());
      EXPECT_EQ(access.error(), std::string("Command ") + c.command + " not allowed by ACL");
    }
  }
}

TEST(PagePermissions, RemotePagesAreGrantedNothing) {
  for (const char* window : {"main", "answer_card"}) {
    EXPECT_FALSE(check_plugin_access("plugin:os|locale", window, PageOrigin::remote).has_value()) << window;
  }
}

TEST(PagePermissions, CountsPerWindow) {
  // The file plugin's commands are the main window's three of them: 15 fewer for the other two.
  EXPECT_EQ(allowed_plugin_commands("main"), 139u);
  EXPECT_EQ(allowed_plugin_commands("recording_overlay"), 133u);
  EXPECT_EQ(allowed_plugin_commands("answer_card"), 133u);
  EXPECT_EQ(allowed_plugin_commands("settings"), 0u);
}

}  // namespace
}  // namespace vireth::shell
