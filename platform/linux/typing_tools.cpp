// The typing programs: their names, where the PATH holds them, the session's choice, and how each
// is invoked.
#include "platform/typing_tools.h"

#include <unistd.h>

#include <array>
#include <mutex>
#include <cstdlib>

namespace vireth::platform {
namespace {

struct ToolRow {
  std::string_view name, install_hint;
};
constexpr std::array<ToolRow, kTypingToolCount> kTools = {{
    {"wtype", "(Debian package: wtype)"},
    {"kwtype", "(no Debian 12 package: install kwtype from its project, or use ydotool: Debian package ydotool)"},
    {"dotool", "(no Debian 12 package: install dotool from its project, or use ydotool: Debian package ydotool)"},
    {"ydotool", "(Debian package: ydotool)"},
    {"xdotool", "(Debian package: xdotool)"},
}};

std::mutex source_mutex;
std::function<std::optional<TypingTool>()>& source() {
  static auto* held = new std::function<std::optional<TypingTool>()>();  // read by threads until the end
  return *held;
}

bool present(std::span<const TypingTool> tools, TypingTool tool) {
  for (const auto t : tools) {
    if (t == tool) return true;
  }
  return false;
}

std::optional<TypingTool> first_present(std::span<const TypingTool> tools, std::initializer_list<TypingTool> order) {
  for (const auto t : order) {
    if (present(tools, t)) return t;
  }
  return std::nullopt;
}

// The modifiers and keys as xdotool-style names ("ctrl+shift+v").
std::string plus_joined(const ToolChord& chord) {
  std::string out;
  for (const auto& m : chord.modifiers) out += m + "+";
  return out + chord.key;
}

// dotool names keys in lower case, Return as "enter".
std::string dotool_key(std::string_view keysym) {
  if (keysym == "Return") return "enter";
  std::string out(keysym);
  for (auto& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

}  // namespace

std::string_view typing_tool_name(TypingTool tool) { return kTools[static_cast<std::size_t>(tool)].name; }

std::optional<TypingTool> typing_tool_named(std::string_view name) {
  for (std::size_t i = 0; i < kTools.size(); ++i) {
    if (kTools[i].name == name) return static_cast<TypingTool>(i);
  }
  return std::nullopt;
}

std::string_view typing_tool_install_hint(TypingTool tool) { return kTools[static_cast<std::size_t>(tool)].install_hint; }

std::string missing_tool_message(TypingTool tool) {
  const std::string name(typing_tool_name(tool));
  return "Failed to execute " + name + ": " + name + " is not installed " + std::string(typing_tool_install_hint(tool));
}

std::optional<std::filesystem::path> find_on_path(std::string_view program, std::string_view path) {
  if (program.empty() || program.find('/') != std::string_view::npos) return std::nullopt;
  while (true) {
    const auto colon = path.find(':');
    const std::string_view folder = path.substr(0, colon);
    // An empty entry is the working folder, which is no place to take a program from.
    if (!folder.empty() && folder.front() == '/') {
      const auto candidate = std::filesystem::path(folder) / program;
      std::error_code ec;
      if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    path.remove_prefix(colon + 1);
  }
}

std::vector<TypingTool> typing_tools_on_path(std::string_view path) {
  std::vector<TypingTool> out;
  for (std::size_t i = 0; i < kTools.size(); ++i) {
    if (find_on_path(kTools[i].name, path)) out.push_back(static_cast<TypingTool>(i));
  }
  return out;
}

std::vector<std::string> available_typing_tool_names() {
  const char* path = std::getenv("PATH");
  std::vector<std::string> out{"auto"};
  for (const auto tool : typing_tools_on_path(path ? path : "")) out.emplace_back(typing_tool_name(tool));
  return out;
}

void use_typing_tool_source(std::function<std::optional<TypingTool>()> given) {
  std::lock_guard lock(source_mutex);
  source() = std::move(given);
}

std::optional<TypingTool> chosen_typing_tool() {
  std::function<std::optional<TypingTool>()> read;
  {
    std::lock_guard lock(source_mutex);
    read = source();
  }
  return read ? read() : std::nullopt;
}

TypingToolChoice choose_typing_tools(const DesktopSession& session, std::span<const TypingTool> tools,
                                     std::optional<TypingTool> chosen_tool) {
  using T = TypingTool;
  if (chosen_tool) {
    return {*chosen_tool, *chosen_tool == T::Kwtype ? std::nullopt : std::optional(*chosen_tool),
            "chosen in the settings"};
  }
  const bool xwayland = !session.x11_display.empty();
  auto with_x = [&](std::optional<T> found) {
    if (!found && xwayland && present(tools, T::Xdotool)) return std::optional(T::Xdotool);
    return found;
  };
  TypingToolChoice out;
  switch (session.compositor) {
    case Compositor::Wlroots:
      out.text = out.keys = with_x(first_present(tools, {T::Wtype, T::Dotool, T::Ydotool}));
      out.reason = "a wlroots compositor offers the virtual-keyboard protocol (wtype), else uinput (dotool, ydotool)";
      break;
    case Compositor::Kde:
      out.keys = with_x(first_present(tools, {T::Dotool, T::Ydotool}));
      out.text = present(tools, T::Kwtype) ? std::optional(T::Kwtype) : out.keys;
      out.reason = "KDE types text through its fake input (kwtype); keys go through uinput (dotool, ydotool)";
      break;
    case Compositor::Gnome:
      out.text = out.keys = with_x(first_present(tools, {T::Dotool, T::Ydotool}));
      out.reason = "GNOME offers no virtual keyboard to its clients: keys go through uinput (dotool, ydotool)";
      break;
    default:
      out.text = out.keys = with_x(first_present(tools, {T::Wtype, T::Dotool, T::Ydotool}));
      out.reason = "an unknown compositor: the virtual-keyboard protocol (wtype), else uinput (dotool, ydotool)";
  }
  if ((out.text == T::Xdotool || out.keys == T::Xdotool)) out.reason += "; xdotool reaches XWayland windows only";
  return out;
}

bool uses_wayland_input(const DesktopSession& session) {
  return session.kind == SessionKind::Wayland && !(session.wayland_display.empty() && !session.x11_display.empty());
}

std::vector<std::string> describe_input_paths(const DesktopSession& session, std::string_view path,
                                              std::optional<TypingTool> chosen_tool) {
  std::vector<std::string> out{"Desktop session: " + describe_session(session)};
  if (!uses_wayland_input(session)) {
    out.push_back(session.kind == SessionKind::NoDisplay ? "Typing and paste keys: none (no display)"
                                                         : "Typing and paste keys: XTest on the X11 display; clipboard: the X11 selections");
    return out;
  }
  const auto tools = typing_tools_on_path(path);
  std::string found = "tools on the PATH:";
  for (const auto t : tools) found += " " + std::string(typing_tool_name(t));
  if (tools.empty()) found += " none";
  const auto choice = choose_typing_tools(session, tools, chosen_tool);
  auto named = [&](const std::optional<TypingTool>& t) {
    if (!t) return std::string("none");
    return std::string(typing_tool_name(*t)) + (present(tools, *t) ? "" : " (not installed)");
  };
  out.push_back("Typing and paste keys: text through " + named(choice.text) + ", keys through " + named(choice.keys) + " (" +
                (chosen_tool ? "typing tool " + std::string(typing_tool_name(*chosen_tool)) + " " : "auto: ") + choice.reason +
                "; " + found + ")");
  const bool copy = find_on_path("wl-copy", path).has_value(), paste = find_on_path("wl-paste", path).has_value();
  out.push_back(copy && paste ? "Clipboard: wl-copy and wl-paste (the Wayland data-control protocol)"
                              : "Clipboard: unavailable, wl-copy or wl-paste is not installed (Debian package: wl-clipboard)");
  out.push_back(session.x11_display.empty()
                    ? "No XWayland: no X11 window is reachable; the focused field is read through accessibility"
                    : "XWayland " + session.x11_display + ": X11 windows only are reachable through it (the front window's name, xdotool)");
  return out;
}

ToolInvocation text_invocation(TypingTool tool, std::string_view text) {
  const std::string t(text);
  switch (tool) {
    // A new virtual keyboard's first key can reach the application before its key map does; a
    // Shift tap and a short pause go first.
    case TypingTool::Wtype: return {{"-P", "Shift_L", "-p", "Shift_L", "-s", "30", "-"}, t};
    case TypingTool::Kwtype: return {{"--", t}, ""};
    case TypingTool::Ydotool: return {{"type", "--", t}, ""};
    case TypingTool::Xdotool: return {{"type", "--clearmodifiers", "--", t}, ""};
    case TypingTool::Dotool: {
      // One command a line: each line of the text typed, Return between them.
      std::string input;
      std::string_view rest = text;
      while (true) {
        const auto nl = rest.find('\n');
        const auto line = rest.substr(0, nl);
        if (!line.empty()) input += "type " + std::string(line) + "\n";
        if (nl == std::string_view::npos) break;
        input += "key enter\n";
        rest.remove_prefix(nl + 1);
      }
      return {{}, input};
    }
  }
  return {};
}

std::optional<ToolInvocation> chord_invocation(TypingTool tool, const ToolChord& chord) {
  switch (tool) {
    case TypingTool::Wtype: {
      ToolInvocation out{{"-P", "Shift_L", "-p", "Shift_L", "-s", "30"}, ""};
      for (const auto& m : chord.modifiers) out.args.insert(out.args.end(), {"-M", m});
      out.args.insert(out.args.end(), {"-k", chord.key});
      for (auto it = chord.modifiers.rbegin(); it != chord.modifiers.rend(); ++it) out.args.insert(out.args.end(), {"-m", *it});
      return out;
    }
    case TypingTool::Kwtype: return std::nullopt;
    case TypingTool::Ydotool: return ToolInvocation{{"key", plus_joined(chord)}, ""};
    case TypingTool::Xdotool: return ToolInvocation{{"key", "--clearmodifiers", plus_joined(chord)}, ""};
    case TypingTool::Dotool: {
      ToolChord lower{chord.modifiers, dotool_key(chord.key)};
      return ToolInvocation{{}, "key " + plus_joined(lower) + "\n"};
    }
  }
  return std::nullopt;
}

}  // namespace vireth::platform
