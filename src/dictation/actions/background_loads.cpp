// The detector pre-load.
#include "dictation/actions/background_loads.h"

#include "transcription/session_switches/session_switches.h"
#include "core/logging/log.h"

namespace vireth::actions {

void preload_vad(std::shared_ptr<audio::AudioRecordingManager> manager) {
  if (auto loaded = manager->create_vad_recorder(); !loaded) {
    VIRETH_DEBUG(kLogTarget, "VAD pre-load failed: {}", loaded.error());
  }
  manager.reset();
}

}  // namespace vireth::actions
