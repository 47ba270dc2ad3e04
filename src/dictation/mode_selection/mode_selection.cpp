// The selected mode and AI mode readiness.
#include "dictation/mode_selection/mode_selection.h"

#include <algorithm>

#include "core/machine_facts/os_version.h"
#include "core/app/overlay_state.h"
#include "core/settings/builtin_modes.h"
#include "core/settings/editor_speed.h"

namespace vireth::utils {
namespace {

const settings::LLMPrompt* find_prompt(const settings::AppSettings& s, std::string_view id) {
  const auto it = std::find_if(s.post_process_prompts.begin(), s.post_process_prompts.end(),
                               [&](const auto& p) { return p.id == id; });
  return it == s.post_process_prompts.end() ? nullptr : &*it;
}

}  // namespace

wire::Status set_selected_prompt(app::AppHandle& app, std::string_view prompt_id) {
  bool changed = false;
  bool found = false;
  auto updated = app.store().update_settings([&](settings::AppSettings& s) {
    if (!find_prompt(s, prompt_id)) return false;
    found = true;
    changed = s.post_process_selected_prompt_id != prompt_id;
    s.post_process_selected_prompt_id = std::string(prompt_id);
    s.first_run_clean_pending = false;
    return true;
  });
  if (!updated) return std::unexpected(updated.error());
  if (!found) return std::unexpected("Prompt with id '" + std::string(prompt_id) + "' not found");
  if (changed) app.mark_get_started_item(app::GetStartedItem::SwitchedMode);
  emit_active_mode(app);
  app.warm_ai_editor_for_mode();
  (void)app.emit_to("main", "mode-selection-changed", std::string(prompt_id));  // delivery failures are ignored
  return {};
}

void emit_active_mode(app::AppHandle& app) {
  if (!overlay::overlay_enabled.load()) return;
  const auto settings = app.store().get_settings();
  if (!settings) return;
  std::string name;
  if (settings->post_process_selected_prompt_id) {
    if (const auto* prompt = find_prompt(*settings, *settings->post_process_selected_prompt_id)) name = prompt->name;
  }
  (void)app.emit_to("recording_overlay", "active-mode", name);
}

std::optional<llm_client::AiModeBlock> ai_mode_readiness(app::AppHandle& app, const settings::AppSettings& s,
                                                         std::string_view prompt_id) {
  using namespace llm_client;
  const auto* prompt = find_prompt(s, prompt_id);
  if (!prompt || !prompt->uses_llm) return std::nullopt;
  const auto config = app.active_editor_config(s);
  if (!config) {
    if (!s.post_process_enabled) return OtherBlock{"off"};
    return NotSetUp{};
  }
  if (config->provider_id != settings::kLocalEditorProvider) {
    if (!s.post_process_enabled) return OtherBlock{"off"};
    if (config->model.empty()) return NotSetUp{};
    return std::nullopt;
  }
  if (!machine_facts::ai_editing_os_check(app.facts()).supported) return OtherBlock{"unsupported"};
  if (const auto memory = app.facts().memory_bytes(); memory && *memory < kEditorMemoryLimit) {
    return OtherBlock{"needs_memory"};
  }
  if (!s.post_process_enabled) return OtherBlock{"off"};
  if (config->model.empty()) return NotSetUp{};
  if (config->model == settings::kLocalEditorModel && !app.editor_model_installed()) {
    const auto download = app.editor_download_state(s);
    if (download.downloading) {
      return Downloading{static_cast<unsigned>(std::clamp(download.percent_on_disk, 0.0, 100.0))};
    }
    if (download.predicted_too_slow && !download.use_anyway) return TooSlow{};
    return NotSetUp{};
  }
  if (settings::editor_measured_slow(s, config->model, app.facts())) return TooSlow{};
  return std::nullopt;
}

bool clean_mode_needs_editor(app::AppHandle& app) {
  const auto s = app.store().get_settings();
  if (!s || s->first_run_step != settings::FirstRunStep::Done || app.editor_model_installed()) return false;
  const auto readiness = ai_mode_readiness(app, *s, settings::kCleanPromptId);
  return readiness && std::holds_alternative<llm_client::NotSetUp>(*readiness);
}

}  // namespace vireth::utils
