// The outside typing programs that put keys into other applications where the program cannot
// itself (a Wayland session): which ones the PATH holds, which one a session's "auto" takes for
// text and which for keys, and the argument vectors and standard input each one is given. Text
// goes to a tool as an argument vector or on its standard input, never through a shell.
// Thread rules: every function may be called from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop_session.h"

namespace vireth::platform {

// In the order of the settings' choices (after "auto").
enum class TypingTool : std::uint8_t { Wtype, Kwtype, Dotool, Ydotool, Xdotool };
inline constexpr std::size_t kTypingToolCount = 5;

std::string_view typing_tool_name(TypingTool tool);
std::optional<TypingTool> typing_tool_named(std::string_view name);
// The sentence a message adds after a missing tool: "(Debian package: wtype)", or where Debian 12
// has no package for it, what to install instead.
std::string_view typing_tool_install_hint(TypingTool tool);
// "Failed to execute wtype: wtype is not installed (Debian package: wtype)".
std::string missing_tool_message(TypingTool tool);

// The executable `program` names on the search path `path` (colon-separated, as PATH); none when
// no folder holds an executable file of that name.
std::optional<std::filesystem::path> find_on_path(std::string_view program, std::string_view path);
// The tools `path` holds, in the settings' order.
std::vector<TypingTool> typing_tools_on_path(std::string_view path);
// "auto" followed by the names of the tools the process's PATH holds.
std::vector<std::string> available_typing_tool_names();

// Where the user's choice is read: "auto" (none) or one tool. The session's keyboard asks at each
// use, so a change in the settings counts from the next key. Until a source is given, "auto".
void use_typing_tool_source(std::function<std::optional<TypingTool>()> source);
std::optional<TypingTool> chosen_typing_tool();

// What a session's keyboard uses: one tool for text and one for keys (none when no tool serves),
// and why, for the log.
struct TypingToolChoice {
  std::optional<TypingTool> text, keys;
  std::string reason;
  bool operator==(const TypingToolChoice&) const = default;
};
// The tools for `session` among `present` when the user chose `chosen` (none: "auto"). A chosen
// tool serves both, present or not (its absence is then the error the user sees). "auto" takes,
// for a wlroots compositor, wtype (its virtual keyboard), then dotool and ydotool (uinput); for KDE,
// kwtype for text and dotool or ydotool for keys; for GNOME, which offers neither a virtual
// keyboard nor a fake input to its clients, dotool and ydotool; elsewhere wtype, dotool, ydotool.
// xdotool comes last and only when an X11 display (XWayland) is there: it reaches X11 windows only.
TypingToolChoice choose_typing_tools(const DesktopSession& session, std::span<const TypingTool> present,
                                     std::optional<TypingTool> chosen);

// Whether keys, text and the clipboard go through the Wayland tools: a Wayland session, unless it
// names an X11 display and no Wayland one (a process that can reach X11 alone).
bool uses_wayland_input(const DesktopSession& session);

// The log's lines, at start, on how `session` types, pastes and reaches the clipboard and why: the
// typing tools (or XTest in an X11 session), the clipboard's programs, and what XWayland reaches.
// `path` is the search path the tools are found on.
std::vector<std::string> describe_input_paths(const DesktopSession& session, std::string_view path,
                                              std::optional<TypingTool> chosen);

// One key of a chord as the tools name it: the modifiers held ("ctrl", "alt", "shift") and the
// key (an X keysym name: "v", "Insert", "Return", "BackSpace").
struct ToolChord {
  std::vector<std::string> modifiers;
  std::string key;
  bool operator==(const ToolChord&) const = default;
};

// How one run of a tool is made: its arguments after the program's name, and what goes to its
// standard input (empty: nothing).
struct ToolInvocation {
  std::vector<std::string> args;
  std::string input;
  bool operator==(const ToolInvocation&) const = default;
};
// `text` typed as it stands. Tools that read no text from their input get it as the one argument
// after the end of their options.
ToolInvocation text_invocation(TypingTool tool, std::string_view text);
// The chord pressed once (modifiers down, the key clicked, modifiers up); none for a tool that
// types text only (kwtype).
std::optional<ToolInvocation> chord_invocation(TypingTool tool, const ToolChord& chord);

}  // namespace vireth::platform
