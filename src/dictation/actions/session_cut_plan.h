// The session plan at rest: from the settings, the selected model and the measured speeds,
// publishes the decode-cost table, the stored-audio mode, the end-decode tail and the punctuation
// repairs, so that a stored recording, a retry or the next dictation finds them ready.
#pragma once

#include "dictation/actions/capture_path.h"
#include "core/app/app_handle.h"
#include "core/settings/app_settings.h"

namespace vireth::actions {

// Publishes every switch from this settings record; logs each switch that changes.
void session_cut_plan(const settings::AppSettings& settings, const EngineView& engine);
// Reads the settings first; a store that cannot be read publishes the defaults' values.
void session_cut_plan(app::AppHandle& app, const EngineView& engine);

}  // namespace vireth::actions
