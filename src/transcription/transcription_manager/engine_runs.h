// Runs of the speech engine as the assemblers and the drivers call them: the language a model is
// asked for, the binding's run options from a pass's parameters, and a run's text and word times
// in the form the stitcher takes.
#pragma once

#include <string>
#include <string_view>

#include "binding.h"
#include "transcription/transcription_manager/transcription_manager.h"
#include "transcription/name_check/decoded.h"
#include "transcription/whole_pass/whole_pass.h"

namespace vireth::transcription {

// The selected language, resolved against the model's languages when the model is registered.
std::string language_for(const TranscriptionManager& manager, const settings::AppSettings& settings,
                         std::string_view model_id, const NativeModel& model);

// The text and, when the run timed its words, the words (an empty list for a blank text).
stitcher::Decoded collect_run_output(const transcribe::binding::TranscriptionResult& result);

// The binding's options for a pass's parameters; `whisper_model` marks the options.
transcribe::binding::RunOptions to_run_options(const whole_pass::RunParameters& params, bool whisper_model);

// One engine run on `session` for the whole-recording pass; a live stream on the model is the
// busy error. The session must outlive the returned run.
whole_pass::EngineRun session_engine_run(transcribe::binding::Session& session, bool whisper_model);

}  // namespace vireth::transcription
