// The AI editor's gate, readiness verdict, set-up state and too-slow event.
#include "dictation/actions/editor_readiness.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "transcription/session_switches/session_switches.h"
#include "dictation/actions/speed_figures.h"
#include "core/logging/log.h"
#include "core/machine_facts/os_version.h"
#include "core/settings/defaults.h"
#include "core/settings/editor_speed.h"
#include "core/strings/strings.h"
#include "dictation/mode_selection/mode_selection.h"

namespace vireth::actions {
namespace {


// A download of the editor model runs, or is to resume because it has not finished.
bool download_pending(EditorApp& app, const settings::AppSettings& s) {
  return app.app.editor_download_state(s).downloading || (s.editor_download_resume && !app.app.editor_model_installed());
}

// The selected speech model's stored offline speed says the editor would be too slow here: 300
// divided by the median real-time factor exceeds 60.
bool slow_by_speech_speed(const settings::AppSettings& s) {
  for (auto it = s.measured_speeds.rbegin(); it != s.measured_speeds.rend(); ++it) {
    if (it->model_id != s.selected_model) continue;
    const auto rtf = stable_offline_rtf(it->offline_samples);
    return rtf && std::isfinite(*rtf) && *rtf > 0 && 300.0 / *rtf > 60.0;
  }
  return false;
}

}  // namespace

std::string_view readiness_name(EditorReadiness readiness) {
  static constexpr std::array<std::string_view, 9> kNames = {
      "off", "not_set_up", "unsupported", "needs_memory", "not_downloaded", "loading", "failed", "too_slow", "ready"};
  return kNames[static_cast<std::size_t>(readiness)];
}

std::optional<PostProcessTarget> post_process_gate(const settings::AppSettings& s) {
  const auto provider = std::find_if(s.post_process_providers.begin(), s.post_process_providers.end(),
                                     [&](const auto& p) { return p.id == s.post_process_provider_id; });
  if (provider == s.post_process_providers.end()) {
    VIRETH_DEBUG(kLogTarget, "Post-processing enabled but no provider is selected");
    return std::nullopt;
  }
  if (provider->id != settings::kLocalEditorProvider) {
    VIRETH_DEBUG(kLogTarget, "Post-processing skipped: the selected provider is not the bundled editor");
    return std::nullopt;
  }
  const auto model_it = s.post_process_models.find(provider->id);
  const std::string model = model_it == s.post_process_models.end() ? std::string() : model_it->second;
  if (strings::trim(model).empty()) {
    VIRETH_DEBUG(kLogTarget, "Post-processing skipped because provider '{}' has no model configured", provider->id);
    return std::nullopt;
  }
  if (!s.post_process_selected_prompt_id) {
    VIRETH_DEBUG(kLogTarget, "Post-processing skipped because no prompt is selected");
    return std::nullopt;
  }
  const auto& id = *s.post_process_selected_prompt_id;
  const auto prompt = std::find_if(s.post_process_prompts.begin(), s.post_process_prompts.end(),
                                   [&](const auto& p) { return p.id == id; });
  if (prompt == s.post_process_prompts.end()) {
    VIRETH_DEBUG(kLogTarget, "Post-processing skipped because prompt '{}' was not found", id);
    return std::nullopt;
  }
  if (strings::trim(prompt->prompt).empty()) {
    VIRETH_DEBUG(kLogTarget, "Post-processing skipped because the selected prompt is empty");
    return std::nullopt;
  }
  return PostProcessTarget{*provider, model, prompt->id, prompt->prompt};
}

EditorReadiness editor_readiness(const settings::AppSettings& s, EditorApp& app) {
  const auto target = post_process_gate(s);
  if (!target) return s.post_process_enabled ? EditorReadiness::NotSetUp : EditorReadiness::Off;
  const auto& facts = app.app.facts();
  if (!machine_facts::ai_editing_os_check(facts).supported) return EditorReadiness::Unsupported;
  // The machine facts read the memory size once and keep it for the life of the process.
  if (const auto memory = facts.memory_bytes(); memory && *memory < utils::kEditorMemoryLimit) {
    return EditorReadiness::NeedsMemory;
  }
  if (!s.post_process_enabled) return EditorReadiness::Off;
  if (target->model == settings::kLocalEditorModel && !app.app.editor_model_installed()) {
    return EditorReadiness::NotDownloaded;
  }
  if (settings::editor_measured_slow(s, target->model, facts)) return EditorReadiness::TooSlow;
  const auto state = app.local_server ? app.local_server->sidecar_state() : ollama::SidecarState::Failed;
  switch (state) {
    case ollama::SidecarState::Running:
      return EditorReadiness::Ready;
    case ollama::SidecarState::Starting:
      return EditorReadiness::Loading;
    case ollama::SidecarState::NotRunning:
    case ollama::SidecarState::Failed:
      break;
  }
  if (app.local_server) {
    // Not running and not starting: start it in the background for the next dictation.
    app.runtime.spawn_blocking([server = app.local_server, model = target->model] { server->start_sidecar(model); });
  }
  return state == ollama::SidecarState::NotRunning ? EditorReadiness::Loading : EditorReadiness::Failed;
}

std::uint32_t editor_setup_state(EditorApp& app, const settings::AppSettings& s) {
  const auto download = app.app.editor_download_state(s);
  const bool installed = app.app.editor_model_installed();
  std::uint32_t packed = 0;
  if (download_pending(app, s)) packed |= 1u;
  if (slow_by_speech_speed(s)) packed |= 1u << 8;
  packed |= (s.ai_editing_on_slow_computers ? 1u : 0u) << 16;
  const auto percent =
      installed ? 100u : static_cast<std::uint32_t>(std::clamp(std::floor(download.percent_on_disk), 0.0, 99.0));
  packed |= percent << 24;
  return packed;
}

void emit_ai_editor_too_slow(EditorApp& app) {
  std::optional<double> ms_per_token;
  bool told_now = false;
  const auto written = app.app.store().update_settings([&](settings::AppSettings& s) {
    if (s.ai_editor_too_slow_told) return false;
    s.ai_editor_too_slow_told = true;
    if (s.ai_editor_speed) ms_per_token = s.ai_editor_speed->ms_per_token;
    told_now = true;
    return true;
  });
  if (!written || !told_now) return;
  const auto seconds = ms_per_token ? static_cast<std::int64_t>(std::llround(*ms_per_token * 100.0 / 1000.0)) : 0;
  (void)app.app.emit_to("main", "ai-editor-too-slow", wire::OrderedJson(seconds));  // delivery failures are ignored
}

ReadinessNotice readiness_notice(EditorReadiness readiness, EditorApp& app, const settings::AppSettings& s,
                                 bool quiet) {
  switch (readiness) {
    case EditorReadiness::Off:
      return {"ai_editing_off", false};
    case EditorReadiness::NotSetUp:
      return {std::nullopt, true};
    case EditorReadiness::Unsupported:
      return {"ai_editor_unsupported", false};
    case EditorReadiness::NeedsMemory:
      return {"ai_editor_needs_memory", false};
    case EditorReadiness::NotDownloaded: {
      if (download_pending(app, s)) return {"ai_editor_downloading", false};
      if (slow_by_speech_speed(s) && !s.ai_editing_on_slow_computers) {
        return {"ai_editor_too_slow", false};
      }
      return {std::nullopt, true};
    }
    case EditorReadiness::Loading:
      return {"ai_editor_loading", false};
    case EditorReadiness::Failed:
      return {"post_process_failed", false};
    case EditorReadiness::TooSlow:
      if (!quiet) emit_ai_editor_too_slow(app);
      return {"ai_editor_too_slow", false};
    case EditorReadiness::Ready:
      break;
  }
  return {};
}

}  // namespace vireth::actions
