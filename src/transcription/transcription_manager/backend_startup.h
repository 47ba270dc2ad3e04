// The speech engine's back ends brought up once at start-up, and the time limit every abortable
// decode is given.
#pragma once

#include <chrono>
#include <span>
#include <string>

#include "binding.h"

namespace vireth::transcription {

// Forwards the engine's log lines to the application log, initialises the default back ends and
// logs the compute devices found. A failure is only logged.
void init_transcribe_backends();

// "name (kind)" entries joined with ", ".
std::string describe_devices(std::span<const transcribe::binding::BackendDevice> devices);

// At least 60 s, otherwise 4 × the audio length; 60 s for a length that is not above zero or NaN.
std::chrono::nanoseconds decode_timeout(double audio_seconds);

}  // namespace vireth::transcription
