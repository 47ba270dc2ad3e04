// The selected editing mode: selecting one, telling the recording overlay which is active, and
// whether the local AI editor can run a mode right now.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/app/app_handle.h"
#include "models/llm_client/ai_mode_block.h"

namespace vireth::utils {

inline constexpr std::uint64_t kEditorMemoryLimit = std::uint64_t{6} << 30;  // 6 GiB

// Selects the mode, stores the settings and notifies; "Prompt with id '{}' not found" when the
// record has no such prompt (nothing is stored then).
wire::Status set_selected_prompt(app::AppHandle& app, std::string_view prompt_id);

// Sends "active-mode" with the selected mode's name to the overlay while the overlay is in use.
void emit_active_mode(app::AppHandle& app);

// None when the mode can run (or needs no editor); otherwise how it stands. Changes nothing.
std::optional<llm_client::AiModeBlock> ai_mode_readiness(app::AppHandle& app, const settings::AppSettings& settings,
                                                         std::string_view prompt_id);

// True when, after the first run, Clean is blocked only because the local editor is not set up.
bool clean_mode_needs_editor(app::AppHandle& app);

}  // namespace vireth::utils
