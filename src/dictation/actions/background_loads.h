// Thread bodies that the dictation actions start to load things ahead of need: the recording
// manager's voice-activity detector at dictation start.
#pragma once

#include <memory>

#include "audio/audio_manager/recording_manager.h"

namespace vireth::actions {

// Loads the detector now; a failure is logged at debug. The reference is dropped on return.
void preload_vad(std::shared_ptr<audio::AudioRecordingManager> manager);

}  // namespace vireth::actions
