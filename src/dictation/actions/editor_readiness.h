// Whether the AI editor may run for a dictation: the gate that turns the settings into an editor
// target, the readiness verdict, the packed set-up state, the one-time too-slow event, and the
// overlay notice a verdict gives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dictation/actions/editor_app.h"
#include "core/settings/app_settings.h"

namespace vireth::actions {

// What a dictation is sent to: copies of the provider record, the model and the selected mode.
struct PostProcessTarget {
  settings::PostProcessProvider provider;
  std::string model;
  std::string prompt_id;
  std::string prompt;
};

enum class EditorReadiness : std::uint8_t {
  Off = 0,
  NotSetUp = 1,
  Unsupported = 2,
  NeedsMemory = 3,
  NotDownloaded = 4,
  Loading = 5,
  Failed = 6,
  TooSlow = 7,
  Ready = 8,
};

// "off", "not_set_up", …, "ready".
std::string_view readiness_name(EditorReadiness readiness);

// None when the settings name no usable local editor target (one debug line says why).
std::optional<PostProcessTarget> post_process_gate(const settings::AppSettings& settings);

// Blocks while the local model server's state is read; may spawn a background server start.
EditorReadiness editor_readiness(const settings::AppSettings& settings, EditorApp& app);

// Bit 0: a download runs or is to resume; bit 8: slow computer; bits 16-23: the
// ai_editing_on_slow_computers setting; bits 24-31: download percent.
std::uint32_t editor_setup_state(EditorApp& app, const settings::AppSettings& settings);

// Tells the pages once per settings store that the editor is too slow here.
void emit_ai_editor_too_slow(EditorApp& app);

struct ReadinessNotice {
  std::optional<std::string> notice;  // the overlay notice kind, none when nothing is to be said
  bool editor_not_set_up = false;
};

// The notice for a verdict other than ready; too_slow also sends the too-slow event unless quiet.
ReadinessNotice readiness_notice(EditorReadiness readiness, EditorApp& app, const settings::AppSettings& settings,
                                 bool quiet);

}  // namespace vireth::actions
