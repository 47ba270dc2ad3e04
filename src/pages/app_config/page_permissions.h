// The pages' permissions for the shell's own commands and its plugins' ("plugin:window|close"):
// which window may call which of them, resolved into one read-only table when the program is
// built. The application's own commands (no "plugin:" prefix) are not under this table: every
// window may call every one of them.
//
// Thread rules: the table is constant; every function may be called from any thread.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace vireth::shell {

// The labels of the application's windows.
inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kRecordingOverlayWindow = "recording_overlay";
inline constexpr std::string_view kAnswerCardWindow = "answer_card";

// Where the calling page came from: the application's own pages, or any other address (which is
// granted nothing).
enum class PageOrigin { local, remote };

inline constexpr std::string_view kPluginPrefix = "plugin:";

// "Command {name} not allowed by ACL".
std::string not_allowed_by_acl(std::string_view command);

// Whether a page of window `window` may call the plugin command `command` (its full name,
// "plugin:autostart|enable"); the refusal is the message the page receives.
std::expected<void, std::string> check_plugin_access(std::string_view command, std::string_view window, PageOrigin origin);

// How many plugin commands the window may call.
std::size_t allowed_plugin_commands(std::string_view window);

}  // namespace vireth::shell
