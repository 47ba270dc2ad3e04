// Whether the AI editor was measured too slow on this machine for a language model.
#pragma once

#include <string_view>

#include "core/machine_facts/machine_facts.h"
#include "core/settings/app_settings.h"

namespace vireth::settings {

// Above this many milliseconds per generated token the editor is too slow (60.0 is not).
inline constexpr double kSlowEditorMsPerToken = 60.0;

// True when the stored speed belongs to this build, machine and model, the user has not chosen
// to edit on slow computers anyway, and the speed is above the limit.
bool editor_measured_slow(const AppSettings& settings, std::string_view model_id,
                          const machine_facts::ComputerFacts& facts);

}  // namespace vireth::settings
