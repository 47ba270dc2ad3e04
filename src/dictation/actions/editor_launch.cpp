// The AI editor at launch and its background stop.
#include "dictation/actions/editor_launch.h"

#include "dictation/actions/editor_readiness.h"
#include "core/logging/log.h"
#include "models/ollama_manager/sidecar_paths.h"
#include "core/settings/builtin_modes.h"
#include "core/settings/defaults.h"
#include "core/settings/editor_speed.h"
#include "dictation/mode_selection/mode_selection.h"

namespace vireth::actions {
namespace {

// The local editor model the default mode would run here, or none when it cannot run.
std::optional<std::string> resolve_ai_editor_choice(EditorApp& app, const settings::AppSettings& s) {
  const auto target = post_process_gate(s);
  if (!target || !s.post_process_enabled) return std::nullopt;
  const auto& facts = app.app.facts();
  if (const auto memory = facts.memory_bytes(); memory && *memory < utils::kEditorMemoryLimit) return std::nullopt;
  if (target->model == settings::kLocalEditorModel && !app.app.editor_model_installed()) return std::nullopt;
  if (settings::editor_measured_slow(s, target->model, facts)) return std::nullopt;
  return target->model;
}

}  // namespace

void first_run_ai_editor_ready(EditorApp& app) {
  const auto read = app.app.store().get_settings();
  if (!read) return;
  const bool installed = app.app.editor_model_installed();
  const bool marked = read->editor_ready_marked.value_or(read->ai_editor_speed.has_value());
  if (!installed) return;
  if (marked && !read->first_run_clean_pending) {
    app.app.warm_ai_editor_for_mode();
    return;
  }
  settings::AppSettings copy = *read;
  copy.post_process_selected_prompt_id = std::string(settings::kCleanPromptId);
  const auto model = resolve_ai_editor_choice(app, copy);
  if (!model) {
    VIRETH_INFO(kFirstRunTarget, "AI editor: on disk but it cannot run here; the active mode is kept");
    (void)app.app.store().update_settings([](settings::AppSettings& s) {
      if (!s.first_run_clean_pending) return false;
      s.first_run_clean_pending = false;
      return true;
    });
    const auto local = copy.post_process_models.find(std::string(settings::kLocalEditorProvider));
    const std::string local_model = local == copy.post_process_models.end() ? std::string() : local->second;
    if (settings::editor_measured_slow(copy, local_model, app.app.facts())) emit_ai_editor_too_slow(app);
    return;
  }
  if (!app.local_server) return;
  app.runtime.spawn_blocking([&app, server = app.local_server, model = *model] {
    if (server->sidecar_state() == ollama::SidecarState::Running) {
      app.on_ai_editor_ready();
      return;
    }
    VIRETH_INFO(kFirstRunTarget, "AI editor: starting it (on disk, not ready yet)");
    server->start_sidecar(model);
  });
}

void sidecar_launch_check(EditorApp& app) {
  if (!app.local_server) return;
  (void)app.runtime.spawn_blocking([&app, server = app.local_server] {
    server->clear_orphans();
    const auto read = app.app.store().get_settings();
    if (!read) {
      VIRETH_WARN(ollama::kLogTarget, "ollama sidecar: failed to read settings, skipping startup: {}", read.error());
      return;
    }
    const auto model = resolve_ai_editor_choice(app, *read);
    if (!model) {
      VIRETH_DEBUG(ollama::kLogTarget,
                   "ollama sidecar: not starting at launch (the active mode does not use it, AI editing is off, "
                   "another provider, Light tier, or the editor is not downloaded)");
      return;
    }
    server->start_sidecar(*model);
  });
}

void stop_local_editor_task(ollama::SidecarManager& manager) { manager.stop_sidecar(); }

}  // namespace vireth::actions
