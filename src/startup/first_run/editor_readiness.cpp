// The first run's AI editor: choice, background starts, download, readiness and the Clean switch.
#include "startup/first_run/editor_readiness.h"

#include <algorithm>
#include <thread>

#include "core/decode_config/decode_config.h"
#include "core/logging/log.h"
#include "core/machine_facts/os_version.h"
#include "models/model_download_manager/editor_store.h"
#include "core/settings/builtin_modes.h"
#include "core/settings/editor_speed.h"
#include "dictation/mode_selection/mode_selection.h"

namespace vireth::first_run {
namespace {

bool memory_fits(const FirstRunApp& app) {
  const auto memory = app.app().facts().memory_bytes();
  return !memory || *memory >= utils::kEditorMemoryLimit;
}

// rule editor_ready_marked
bool marked_ready(const settings::AppSettings& s) {
  return s.editor_ready_marked ? *s.editor_ready_marked : s.ai_editor_speed.has_value();
}

// Starts the server with `model` unless a start is in flight.
void start_unless_starting(FirstRunApp& app, std::string model) {
  if (!app.sidecar_state || !app.start_sidecar) return;
  if (app.sidecar_state() == ollama::SidecarState::Starting) return;
  app.start_sidecar(std::move(model));
}

void clean_switch(FirstRunApp& app) {
  while (app.app().is_recording()) std::this_thread::sleep_for(kCleanSwitchPause);
  bool switched = false;
  (void)app.store().update_settings([&](settings::AppSettings& s) {
    if (!s.first_run_clean_pending) return false;
    s.first_run_clean_pending = false;
    s.post_process_selected_prompt_id = std::string(settings::kCleanPromptId);
    switched = true;
    return true;
  });
  if (switched) {
    VIRETH_INFO(kLogTarget, "First run: the AI editor is ready; the active mode is now Clean");
    utils::emit_active_mode(app.app());
    (void)app.app().emit_to("main", "mode-selection-changed", std::string(settings::kCleanPromptId));
  }
  (void)app.app().emit_to("", "ai-editor-ready", nullptr);
}

}  // namespace

std::optional<std::string> resolve_ai_editor_choice(FirstRunApp& app, const settings::AppSettings& s) {
  if (!s.post_process_enabled || s.post_process_provider_id != settings::kLocalEditorProvider ||
      !s.post_process_selected_prompt_id) {
    return std::nullopt;
  }
  const auto prompt = std::find_if(s.post_process_prompts.begin(), s.post_process_prompts.end(),
                                   [&](const auto& p) { return p.id == *s.post_process_selected_prompt_id; });
  if (prompt == s.post_process_prompts.end() || !prompt->uses_llm) return std::nullopt;
  if (!memory_fits(app)) return std::nullopt;
  auto model = model_download::ollama_model_from_settings(s);
  if (model == settings::kLocalEditorModel && !app.app().editor_model_installed()) return std::nullopt;
  if (settings::editor_measured_slow(s, model, app.app().facts())) return std::nullopt;
  return model;
}

void warm_ai_editor_for_mode(FirstRunApp& app) {
  const auto s = app.store().get_settings();
  if (!s) return;
  if (auto model = resolve_ai_editor_choice(app, *s)) start_unless_starting(app, std::move(*model));
}

void probe_editor_readiness(FirstRunApp& app, std::string model) {
  if (!app.sidecar_state) return;
  if (app.sidecar_state() == ollama::SidecarState::Running) return on_editor_ready(app);
  VIRETH_INFO(kLogTarget, "AI editor: starting it (on disk, not ready yet)");
  start_unless_starting(app, std::move(model));
}

void on_editor_ready(FirstRunApp& app) {
  const auto s = app.store().get_settings();
  if (!s) return;
  const bool clean_pending = s->first_run_clean_pending;
  if (!marked_ready(*s)) {
    const auto marked = app.store().update_settings([](settings::AppSettings& r) {
      r.editor_ready_marked = true;
      if (!r.editor_aha_done) r.editor_aha_pending = true;
      return true;
    });
    if (marked) VIRETH_INFO(kLogTarget, "AI editor: ready after its download");
    if (!clean_pending) {
      (void)app.app().emit_to("", "ai-editor-ready", nullptr);
      return;
    }
  } else if (!clean_pending) {
    return;
  }
  std::thread([&app] { clean_switch(app); }).detach();
}

bool speech_engine_on_disk(FirstRunApp& app) {
  const auto s = app.store().get_settings();
  if (!s) return true;
  const auto id = decode_config::model_id_for_speech_engine(s->speech_engine, s->selected_language);
  if (!id || !app.model_downloaded) return true;
  return app.model_downloaded(*id).value_or(true);
}

wire::Result<model_download::ModelDownloadStatus> first_run_editor_download(FirstRunApp& app) {
  auto updated = app.store().update_settings([](settings::AppSettings& s) {
    s.first_run_clean_pending = true;
    s.editor_download_resume = true;
    s.editor_reminder_snoozed_at.reset();
    return true;
  });
  if (!updated) return std::unexpected(updated.error());
  if (!app.start_editor_download || !app.editor_download_status) {
    return std::unexpected(std::string("The AI editor download is not available"));
  }
  if (speech_engine_on_disk(app)) return app.start_editor_download();
  VIRETH_INFO(kLogTarget, "AI editor download: waits for the speech engine");
  return app.editor_download_status();
}

void resume_editor_download(FirstRunApp& app) {
  const auto s = app.store().get_settings();
  if (!s || !s->editor_download_resume || app.app().editor_model_installed()) return;
  if (!machine_facts::ai_editing_os_check(app.app().facts()).supported || !memory_fits(app)) return;
  if (!speech_engine_on_disk(app) || !app.start_editor_download) return;
  const auto started = app.start_editor_download();
  if (!started) {
    VIRETH_WARN(kLogTarget, "AI editor download: could not start: {}", started.error());
    return;
  }
  const auto bytes = app.editor_download_bytes ? app.editor_download_bytes() : EditorBytes{};
  VIRETH_INFO(kLogTarget, "AI editor download: started ({} of {} bytes)", bytes.on_disk, bytes.total);
}

void after_speech_model_download(FirstRunApp& app) {
  const auto s = app.store().get_settings();
  if (s && s->first_run_step != settings::FirstRunStep::Done) {
    (void)app.runtime().spawn_blocking([&app] { load_speech_model_for_first_run(app, kDownloadLoadFailed); });
  }
  resume_editor_download(app);
}

void load_speech_model_for_first_run(FirstRunApp& app, std::string_view log_text) {
  if (const auto loaded = app.start_model_load(); !loaded) VIRETH_WARN(kLogTarget, "{}{}", log_text, loaded.error());
}

bool ai_editor_ready(FirstRunApp& app) {
  auto s = app.store().get_settings();
  if (!s) return false;
  s->post_process_selected_prompt_id = std::string(settings::kCleanPromptId);
  return app.ai_editor_state_ready(*s);
}

std::optional<llm_client::AiModeBlock> get_ai_modes_status(FirstRunApp& app) {
  const auto s = app.store().get_settings();
  if (!s) return std::nullopt;
  return utils::ai_mode_readiness(app.app(), *s, settings::kCleanPromptId);
}

wire::OrderedJson to_json(const llm_client::AiModeBlock& block) {
  using namespace llm_client;
  if (const auto* d = std::get_if<Downloading>(&block)) return {{"kind", "downloading"}, {"percent", d->percent}};
  if (std::holds_alternative<NotSetUp>(block)) return {{"kind", "not_set_up"}};
  if (std::holds_alternative<TooSlow>(block)) return {{"kind", "too_slow"}};
  return {{"kind", "other"}, {"code", std::get<OtherBlock>(block).code}};
}

}  // namespace vireth::first_run
