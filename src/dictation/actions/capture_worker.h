// Starting the worker of a dictation's capture path at its start: the live stream, or a rolling
// transcription (windowed or stitched pieces) armed on the recording manager before the
// recording begins.
#pragma once

#include "dictation/actions/capture_path.h"
#include "dictation/actions/dictation_app.h"

namespace vireth::actions {

struct CaptureStart {
  CapturePath path = CapturePath::Rolling;
  bool live_text = false;      // the live stream runs (Stream, or Windows with the live preview)
  bool rolling_armed = false;  // the recording manager carries a rolling session
};

// Chooses the path, builds and stores the binding's plan and starts its worker. A rolling start
// that cannot be armed is not fatal: the stop then transcribes the whole recording.
CaptureStart start_capture_worker(DictationApp& app, const std::string& binding);

}  // namespace vireth::actions
