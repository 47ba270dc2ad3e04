// Synthetic keys in a Wayland session, where no client may send keys to another: each text and each
// chord goes to the typing tool the session's choice names (one run of the tool each). A modifier
// pressed is held here and goes with the next key clicked, in the same run, since a tool's keys
// are let go when it ends. Layouts cannot be read: callers take the US layout's key codes, which
// name the keys the tools are given.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "linux/tool_process.h"
#include "linux/us_keys.h"
#include "linux/wayland_input.h"
#include "platform/keyboard.h"
#include "platform/typing_tools.h"

namespace vireth::platform {
namespace linux_impl {
namespace {

constexpr auto kToolLimit = std::chrono::seconds(10);

// The keysym names of the named keys that are no modifiers, in NamedKey's order from Left.
constexpr std::array<const char*, 12> kKeyNames = {"Left", "Right", "Up",        "Down",   "Home",   "End",
                                                   "Return", "Tab", "BackSpace", "Delete", "Escape", "space"};

std::optional<std::string> modifier_name(NamedKey key) {
  switch (key) {
    case NamedKey::Command:
    case NamedKey::Control: return "ctrl";
    case NamedKey::Option: return "alt";
    case NamedKey::Shift: return "shift";
    default: return std::nullopt;
  }
}

std::string keysym_of_char(char32_t c) {
  switch (c) {
    case U'\'': return "apostrophe";
    case U',': return "comma";
    case U'-': return "minus";
    case U'.': return "period";
    case U'/': return "slash";
    case U';': return "semicolon";
    case U'=': return "equal";
    case U'[': return "bracketleft";
    case U'\\': return "backslash";
    case U']': return "bracketright";
    case U'`': return "grave";
    default: return std::string(1, static_cast<char>(c));
  }
}

// The keysym name of a key that is no modifier; none for a key code the US layout does not name.
std::optional<std::string> key_name(const KeyId& key) {
  if (const auto* named = std::get_if<NamedKey>(&key)) {
    return kKeyNames[static_cast<std::size_t>(*named) - static_cast<std::size_t>(NamedKey::Left)];
  }
  const auto code = std::get<RawKeyCode>(key).code;
  if (code == kInsertKeyCode) return "Insert";
  for (const auto& [c, k] : kUsKeys) {
    if (k == code) return keysym_of_char(c);
  }
  return std::nullopt;
}

class ToolKeyboard final : public Keyboard {
 public:
  explicit ToolKeyboard(DesktopSession session) : session_(std::move(session)) {}

  KeyStatus key(KeyId key, KeyAction action) override {
    std::lock_guard lock(mutex_);
    if (const auto* named = std::get_if<NamedKey>(&key)) {
      if (const auto modifier = modifier_name(*named)) {
        auto tool = tool_for(false);
        if (!tool) return std::unexpected(tool.error());
        if (action == KeyAction::Press) held_.push_back(*modifier);
        if (action == KeyAction::Release) {
          if (const auto it = std::find(held_.rbegin(), held_.rend(), *modifier); it != held_.rend()) held_.erase(std::next(it).base());
        }
        return {};  // a modifier goes with the next key
      }
    }
    // The release of a key whose click went with its press, or of a key code with no key.
    if (action == KeyAction::Release) return {};
    const auto name = key_name(key);
    if (!name) return std::unexpected("Typing tool: the key code " + std::to_string(std::get<RawKeyCode>(key).code) +
                                      " names no key of the US layout");
    auto tool = tool_for(false);
    if (!tool) return std::unexpected(tool.error());
    const ToolChord chord{deduplicated(held_), *name};
    const auto invocation = chord_invocation(tool->first, chord);
    if (!invocation) {
      return std::unexpected(std::string(typing_tool_name(tool->first)) +
                             " failed: it types text only; keys need dotool or ydotool (Debian package: ydotool)");
    }
    return run(tool->first, tool->second, *invocation);
  }

  KeyStatus enter_text(std::string_view text) override {
    if (text.empty()) return {};
    std::lock_guard lock(mutex_);
    auto tool = tool_for(true);
    if (!tool) return std::unexpected(tool.error());
    return run(tool->first, tool->second, text_invocation(tool->first, text));
  }

  int layout_count() override { return 0; }
  std::span<const std::uint16_t> candidate_key_codes() override { return {}; }
  std::optional<char32_t> translate(int, std::uint16_t, bool) override { return std::nullopt; }
  std::span<const std::pair<char32_t, std::uint16_t>> us_key_codes() override { return kUsKeys; }
  std::uint16_t us_key_code_of_v() override { return kUsKeyCodeOfV; }
  // A Wayland client cannot read the keyboard's state.
  ModifierFlags held_modifiers() override { return {}; }
  bool other_key_held() override { return false; }
  std::array<std::uint16_t, 2> modifier_key_codes(NamedKey) override { return {0, 0}; }

 private:
  static std::vector<std::string> deduplicated(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const auto& n : names) {
      if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
    }
    return out;
  }

  // The tool for text or for keys and its path, or the message of the one that is missing.
  std::expected<std::pair<TypingTool, std::filesystem::path>, std::string> tool_for(bool text) const {
    const char* path_variable = std::getenv("PATH");
    const std::string path = path_variable ? path_variable : "";
    const auto tools = typing_tools_on_path(path);
    const auto choice = choose_typing_tools(session_, tools, chosen_typing_tool());
    const auto tool = text ? choice.text : choice.keys;
    if (!tool) return std::unexpected(no_tool_message(session_, text));
    const auto found = find_on_path(typing_tool_name(*tool), path);
    if (!found) return std::unexpected(missing_tool_message(*tool));
    return std::pair{*tool, *found};
  }

  static KeyStatus run(TypingTool tool, const std::filesystem::path& program, const ToolInvocation& invocation) {
    const std::string name(typing_tool_name(tool));
    const auto ran = run_program(program, invocation.args, invocation.input, kToolLimit);
    if (!ran) {
      return std::unexpected((tool == TypingTool::Dotool ? "Failed to spawn dotool: " : "Failed to execute " + name + ": ") +
                             ran.error());
    }
    if (ran->timed_out) return std::unexpected(name + " failed: it did not finish within 10 s");
    if (!ran->ok()) {
      const auto said = trimmed_output(ran->err);
      return std::unexpected(name + " failed: " +
                             (ran->exit_code < 0 ? std::string("ended by a signal") : "exit code " + std::to_string(ran->exit_code)) +
                             (said.empty() ? "" : ": " + said));
    }
    return {};
  }

  DesktopSession session_;
  std::mutex mutex_;
  std::vector<std::string> held_;  // the modifiers pressed and not let go, in order
};

}  // namespace

std::string no_tool_message(const DesktopSession& session, bool text) {
  const bool wlroots = session.compositor == Compositor::Wlroots || session.compositor == Compositor::Other;
  return std::string("Typing tool: none found on the PATH for ") + (text ? "text" : "keys") + " in a " +
         std::string(compositor_name(session.compositor)) + " Wayland session; install " +
         (wlroots ? "wtype (Debian package: wtype)" : "ydotool (Debian package: ydotool)");
}

std::unique_ptr<Keyboard> make_tool_keyboard(DesktopSession session) {
  return std::make_unique<ToolKeyboard>(std::move(session));
}

}  // namespace linux_impl
}  // namespace vireth::platform
