// The CPU reload after a GPU decoding failure.
#include "dictation/actions/gpu_reload.h"

#include <thread>

#include "transcription/session_switches/session_switches.h"
#include "dictation/actions/transcription_finish.h"
#include "core/logging/log.h"

namespace vireth::actions {

void reload_model_after_gpu_failure(DictationApp& app, std::chrono::milliseconds poll) {
  if (!app.recording || !app.transcription) {
    VIRETH_WARN(kLogTarget, "Reload on the CPU after the GPU failure failed: {}", "the managers are not available");
    return;
  }
  while (app.recording->is_recording()) std::this_thread::sleep_for(poll);
  const auto settings = app.settings();
  if (auto loaded = app.transcription->load_model(settings.selected_model); !loaded) {
    VIRETH_WARN(kLogTarget, "Reload on the CPU after the GPU failure failed: {}", loaded.error());
    return;
  }
  VIRETH_INFO(kLogTarget, "Reloaded the model on {} after the GPU failure",
              loaded_engine_backend(*app.transcription).value_or(""));
}

}  // namespace vireth::actions
