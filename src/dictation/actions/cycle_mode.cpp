// Mode cycling and the built-in mode ids.
#include "dictation/actions/cycle_mode.h"

#include <algorithm>
#include <array>
#include <optional>

#include "dictation/actions/editor_readiness.h"
#include "transcription/session_switches/session_switches.h"
#include "core/logging/log.h"
#include "core/settings/builtin_modes.h"
#include "core/settings/defaults.h"
#include "dictation/mode_selection/mode_selection.h"

namespace vireth::actions {
namespace {

constexpr std::array<std::string_view, 10> kBuiltinModes = {
    "default_improve_transcriptions", "mode_raw", "mode_code", "mode_note", "mode_email",
    "mode_legal", "mode_message", "mode_medical", "mode_braindump", "mode_professional"};

struct Toast {
  std::string mode;
  std::string status;
  std::optional<unsigned> percent;
};

// The overlay's mode toast (shown for three seconds by the overlay).
void show_mode_toast(EditorApp& app, const Toast& toast) {
  if (app.show_mode_toast) {
    app.show_mode_toast(toast.mode, toast.status, toast.percent);
    return;
  }
  wire::OrderedJson payload = {{"mode", toast.mode}, {"status", toast.status}};
  if (toast.percent) payload["percent"] = *toast.percent;
  (void)app.app.emit_to("recording_overlay", "overlay-mode-toast", payload);  // delivery failures are ignored
}

// The mode status words of a mode for the toast.
Toast status_of(EditorApp& app, const settings::AppSettings& s, const settings::LLMPrompt& mode) {
  using namespace llm_client;
  const auto block = utils::ai_mode_readiness(app.app, s, mode.id);
  if (!block) return {mode.name, "ready", std::nullopt};
  if (const auto* d = std::get_if<Downloading>(&*block)) return {mode.name, "downloading", d->percent};
  if (std::holds_alternative<NotSetUp>(*block)) return {mode.name, "not_set_up", std::nullopt};
  if (std::holds_alternative<TooSlow>(*block)) return {mode.name, "too_slow", std::nullopt};
  return {mode.name, std::get<OtherBlock>(*block).code, std::nullopt};
}

}  // namespace

bool is_builtin_mode_id(std::string_view id) {
  return std::find(kBuiltinModes.begin(), kBuiltinModes.end(), id) != kBuiltinModes.end();
}

bool post_process_blocked(EditorApp& app, const settings::AppSettings& s) {
  const auto model = s.post_process_models.find(std::string(settings::kLocalEditorProvider));
  return s.post_process_provider_id == settings::kLocalEditorProvider && model != s.post_process_models.end() &&
         model->second == settings::kLocalEditorModel && !app.app.editor_model_installed();
}

void CycleModeAction::start(std::string_view, std::string_view) {
  const auto read = app_.app.store().get_settings();
  if (!read) return;
  const auto& modes = read->post_process_prompts;
  std::optional<std::size_t> current;
  if (read->post_process_selected_prompt_id) {
    const auto it = std::find_if(modes.begin(), modes.end(),
                                 [&](const auto& m) { return m.id == *read->post_process_selected_prompt_id; });
    if (it != modes.end()) current = static_cast<std::size_t>(it - modes.begin());
  }
  std::optional<std::string> fixed_status;
  if (post_process_blocked(app_, *read)) {
    fixed_status = "ready";
  } else {
    const auto clean = utils::ai_mode_readiness(app_.app, *read, settings::kCleanPromptId);
    if (clean && std::holds_alternative<llm_client::TooSlow>(*clean)) fixed_status = "too_slow_off";
  }
  auto eligible = [&](const settings::LLMPrompt& m) { return m.is_builtin && (!fixed_status || !m.uses_llm); };

  std::optional<std::size_t> next;
  const std::size_t n = modes.size();
  for (std::size_t step = 0; step < n && !next; ++step) {
    const std::size_t i = current ? (*current + 1 + step) % n : step;
    if (eligible(modes[i])) next = i;
  }
  if (!next) {
    VIRETH_WARN(kLogTarget, "Cycle mode: no post-processing prompts to cycle through");
    return;
  }
  if (next != current) {
    if (auto selected = utils::set_selected_prompt(app_.app, modes[*next].id); !selected) {
      VIRETH_WARN(kLogTarget, "Cycle mode failed: {}", selected.error());
      return;
    }
  }
  if (fixed_status) {
    // Without the editor only the modes that need none take turns; when that is the one in use,
    // the toast says why the shortcut went nowhere.
    const bool alone = next == current && *fixed_status == "ready";
    show_mode_toast(app_, {modes[*next].name, alone ? "only_without_editor" : *fixed_status, std::nullopt});
    return;
  }
  const auto again = app_.app.store().get_settings();
  show_mode_toast(app_, again ? status_of(app_, *again, modes[*next]) : Toast{modes[*next].name, "ready", std::nullopt});
}

}  // namespace vireth::actions
