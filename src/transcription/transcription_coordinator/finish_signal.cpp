// The finish signal's slot, release and firing.
#include "transcription/transcription_coordinator/finish_signal.h"

#include "transcription/transcription_coordinator/coordinator.h"

namespace vireth::coordinator {

namespace {
void fire(const TranscriptionCoordinator* coordinator, const FinishSignal& signal) {
  if (signal && !signal->fired.exchange(true) && coordinator != nullptr) coordinator->send_finished();
}
}  // namespace

FinishSignal FinishSignalSlot::arm() {
  auto signal = std::make_shared<PendingFinishSignal>();
  FinishSignal old;
  std::lock_guard lock(mutex_);
  old = std::exchange(signal_, signal);
  return signal;
}

FinishSignal FinishSignalSlot::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(signal_, nullptr);
}

void FinishSignalSlot::clear_if(const FinishSignal& signal) {
  std::lock_guard lock(mutex_);
  if (signal_ == signal) signal_.reset();
}

FinishSignalSlot& pending_finish_slot() {
  static FinishSignalSlot slot;
  return slot;
}

void release_finish_signal(const TranscriptionCoordinator* coordinator, FinishSignalSlot& slot,
                           const FinishSignal& signal) {
  fire(coordinator, signal);
  slot.clear_if(signal);
}

void fire_pending_coordinator_signal(const TranscriptionCoordinator* coordinator, FinishSignalSlot& slot) {
  fire(coordinator, slot.take());
}

}  // namespace vireth::coordinator
