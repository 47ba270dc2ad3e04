// The whisper run over one utterance: windows of 30 s, language detection, prompts with earlier
// text, temperature fallback and timestamped segments.
#pragma once

#include <cstdint>
#include <vector>

#include "transcribe_whisper.h"

namespace transcribe::whisper {

// The most temperatures one window may try: what the fallback rule gives for an increment of
// 0.1 from 0, so an increment near zero or a start far below 0 still makes a short list.
inline constexpr size_t kMaxTemperatures = 11;

// `start`, then start + k × increment while at most 1.0001, at most kMaxTemperatures entries.
std::vector<float> temperature_list(float start, float increment);



}  // namespace transcribe::whisper
