// The too-slow test of the AI editor.
#include "core/settings/editor_speed.h"

namespace vireth::settings {

bool editor_measured_slow(const AppSettings& settings, std::string_view model_id,
                          const machine_facts::ComputerFacts& facts) {
  const auto& speed = settings.ai_editor_speed;
  return speed && speed->key == facts.editor_speed_key(model_id) && !settings.ai_editing_on_slow_computers &&
         speed->ms_per_token > kSlowEditorMsPerToken;
}

}  // namespace vireth::settings
