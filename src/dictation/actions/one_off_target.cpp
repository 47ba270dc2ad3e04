// The one-off editor target.
#include "dictation/actions/one_off_target.h"

#include "core/settings/builtin_modes.h"

namespace vireth::actions {

OneOffTarget one_off_editor_target(EditorApp& app) {
  auto read = app.app.store().get_settings();
  if (!read) return OneOffNotReady{EditorReadiness::Failed};
  settings::AppSettings s = std::move(*read);
  s.post_process_selected_prompt_id = std::string(settings::kCleanPromptId);
  const auto readiness = editor_readiness(s, app);
  if (readiness != EditorReadiness::Loading && readiness != EditorReadiness::Failed &&
      readiness != EditorReadiness::Ready) {
    return OneOffNotReady{readiness};
  }
  const auto target = post_process_gate(s);
  if (!target) return OneOffNotReady{EditorReadiness::NotSetUp};
  if (!app.local_server) return OneOffNotReady{EditorReadiness::Failed};
  auto request = editor_request_settings(*target, s, app);
  if (!request) return OneOffNotReady{EditorReadiness::Failed};
  const auto port = app.local_server->sidecar_port();
  return OneOffReady{std::move(*request), port.value_or(0)};
}

}  // namespace vireth::actions
