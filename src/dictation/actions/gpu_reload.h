// The model reload after a decoding failure on a GPU back end: once the recording has ended, the
// selected model is loaded again, now for the CPU (the transcription manager's CPU preference
// reads CPU_FALLBACK).
#pragma once

#include <chrono>

#include "dictation/actions/dictation_app.h"

namespace vireth::actions {

// Thread body. Polls the recording every `poll` (1 s) until none runs, then reloads.
void reload_model_after_gpu_failure(DictationApp& app, std::chrono::milliseconds poll = std::chrono::seconds(1));

}  // namespace vireth::actions
