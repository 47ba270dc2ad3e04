// The transcription manager's step of the orderly quit.
#include "transcription/transcription_manager/transcription_manager.h"

namespace vireth::transcription {

using namespace std::chrono_literals;

bool quit_transcription_step(const TranscriptionManager& manager, runtime::Clock::time_point deadline,
                             runtime::Clock& clock) {
  // The live stream worker is told to stop and its input released.
  if (auto sender = manager.stream_control()->take_input()) (void)sender->send(StreamReset{});
  manager.stream_flag().store(false, std::memory_order_release);

  for (;;) {
    if (auto guard = manager.try_begin_loading()) {
      guard->keep_claimed();
      break;
    }
    if (clock.now() >= deadline) return false;
    clock.sleep_for(20ms);
  }
  for (;;) {
    if (manager.rolling_runs().load() == 0) {
      const bool settled = !manager.current_model() || manager.lock_engine()->has_value() ||
                           manager.engine_holder().load() != 0;
      if (settled) return true;
    }
    if (clock.now() >= deadline) return false;
    clock.sleep_for(20ms);
  }
}

}  // namespace vireth::transcription
