// A recorded file transcribed the way a live dictation is: its samples go through the capture's
// rolling segment sealing in 480-sample chunks, the rolling worker decodes each sealed segment,
// the assembler joins them; when rolling fails the whole recording is transcribed at once.
#pragma once

#include <expected>
#include <span>
#include <string>

#include "dictation/actions/dictation_app.h"

namespace vireth::actions {

inline constexpr std::string_view kCannotRoll = "the model cannot roll";
inline constexpr std::string_view kReplayDebugOnly = "The WAV replay exists in debug builds only";

// `windows`: the windowed assembler (W12 windows); otherwise the stitched pieces.
std::expected<std::string, std::string> rolling_transcription_step(DictationApp& app, const std::string& model_id,
                                                                   std::span<const float> samples, bool windows);

// The page command of this build: "The WAV replay exists in debug builds only".
std::expected<void, std::string> debug_replay_wav(const std::string& path);

}  // namespace vireth::actions
