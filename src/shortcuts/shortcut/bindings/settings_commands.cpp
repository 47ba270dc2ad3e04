// The shortcut code's part of the settings commands (see settings_commands.h).
#include "shortcuts/shortcut/bindings/settings_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "dictation/actions/cycle_mode.h"
#include "core/app/login_item.h"
#include "core/logging/log.h"
#include "models/model_download_manager/editor_store.h"
#include "core/settings/editor_speed.h"
#include "shortcuts/shortcut/bindings/overlay_hooks.h"
#include "dictation/mode_selection/mode_selection.h"
#include "platform/typing_tools.h"

namespace vireth::shortcut {

using settings::AppSettings;
using settings::LLMPrompt;

wire::Result<LLMPrompt> add_post_process_prompt(ShortcutApp& app, const std::string& name, const std::string& prompt) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  LLMPrompt added{fmt::format("prompt_{}", ms), name, prompt, false, true};
  const auto r = app.store().update_settings([&](AppSettings& s) {
    s.post_process_prompts.push_back(added);
    return true;
  });
  if (!r) return std::unexpected(r.error());
  return added;
}

wire::Status update_post_process_prompt(ShortcutApp& app, const std::string& id, const std::string& name,
                                        const std::string& prompt) {
  std::string refusal;
  const auto r = app.store().update_settings([&](AppSettings& s) {
    const auto it = std::find_if(s.post_process_prompts.begin(), s.post_process_prompts.end(),
                                 [&](const LLMPrompt& p) { return p.id == id; });
    if (it == s.post_process_prompts.end()) {
      refusal = fmt::format("Prompt with id '{}' not found", id);
    } else if (actions::is_builtin_mode_id(id) && it->name != name) {
      refusal = "Built-in modes cannot be renamed";
    } else if (actions::is_builtin_mode_id(id) && it->prompt != prompt) {
      refusal = "Built-in mode instructions cannot be edited";
    } else {
      it->name = name;
      it->prompt = prompt;
    }
    return refusal.empty();
  });
  if (!refusal.empty()) return std::unexpected(refusal);
  if (!r) return std::unexpected(r.error());
  return {};
}

wire::Status delete_post_process_prompt(ShortcutApp& app, const std::string& id) {
  if (actions::is_builtin_mode_id(id)) return std::unexpected(std::string("Built-in modes cannot be deleted"));
  std::string refusal;
  const auto r = app.store().update_settings([&](AppSettings& s) {
    auto& prompts = s.post_process_prompts;
    const auto before = prompts.size();
    std::erase_if(prompts, [&](const LLMPrompt& p) { return p.id == id; });
    if (prompts.size() == before) {
      refusal = fmt::format("Prompt with id '{}' not found", id);
      return false;
    }
    if (s.post_process_selected_prompt_id == id) {
      const auto fallback = std::find_if(prompts.begin(), prompts.end(),
                                         [](const LLMPrompt& p) { return p.id == "default_improve_transcriptions"; });
      if (fallback != prompts.end()) s.post_process_selected_prompt_id = fallback->id;
      else if (!prompts.empty()) s.post_process_selected_prompt_id = prompts.front().id;
      else s.post_process_selected_prompt_id.reset();
    }
    return true;
  });
  if (!refusal.empty()) return std::unexpected(refusal);
  if (!r) return std::unexpected(r.error());
  utils::emit_active_mode(app.app());
  app.app().warm_ai_editor_for_mode();
  return {};
}

wire::Status mark_talk_tip_shown(ShortcutApp& app, const std::string& code, std::int64_t day) {
  const auto r = app.store().update_settings([&](AppSettings& s) {
    if (std::find(s.talk_tips_shown.begin(), s.talk_tips_shown.end(), code) == s.talk_tips_shown.end()) {
      s.talk_tips_shown.push_back(code);
    }
    s.talk_tip_last_day = day;
    return true;
  });
  if (!r) return std::unexpected(r.error());
  return {};
}

void open_support_guide(ShortcutApp& app) {
  const auto& overlay = overlay::overlay_state();
  if (!overlay.dictation_owns.load(std::memory_order_acquire)) app.hide_overlay(overlay.session.load(std::memory_order_acquire));
  app.show_main_window();
  (void)app.app().emit_to("main", "open-support-guide", wire::OrderedJson());
}

std::vector<std::string> available_typing_tools() { return platform::available_typing_tool_names(); }

// The login item for this program, enabled or disabled; failures are logged and otherwise ignored.
void apply_login_item(bool enabled) {
  const auto entry = shell::login_item_path();
  if (!entry) return;
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  const auto r = enabled ? (ec ? std::expected<void, std::string>(std::unexpected(ec.message()))
                               : shell::enable_login_item(*entry, exe))
                         : shell::disable_login_item(*entry);
  if (!r) VIRETH_WARN(kShortcutTarget, "Login item not changed: {}", r.error());
}

// The AI editor after the slow-computer switch: the local server stops when the editor was
// measured too slow for its model here (and slow computers are not allowed); else it warms up.
void editor_after_slow_switch(ShortcutApp& app) {
  const auto s = app.store().get_settings();
  if (!s) return;
  if (settings::editor_measured_slow(*s, model_download::ollama_model_from_settings(*s), app.app().facts())) {
    if (app.stop_sidecar) (void)app.runtime().spawn([stop = app.stop_sidecar] { stop(); });
    return;
  }
  app.app().warm_ai_editor_for_mode();
}

wire::Status check_external_script(const std::string& path) {
  const auto refused = [&] {
    return std::unexpected(fmt::format(
        "The script '{}' must be given as an absolute path to an executable file owned by you or by root", path));
  };
  if (path.empty() || path.front() != '/') return refused();
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return refused();
  if (st.st_uid != getuid() && st.st_uid != 0) return refused();
  if (access(path.c_str(), X_OK) != 0) return refused();
  return {};
}

}  // namespace vireth::shortcut
