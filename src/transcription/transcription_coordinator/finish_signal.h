// The dictation's finish signal: a one-shot flag that tells the coordinator, once, that the last
// dictation ended — whichever of the pipeline, the finishing deadline or the answer card fires
// first. One slot holds the signal of the running dictation.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

namespace vireth::coordinator {

class TranscriptionCoordinator;

struct PendingFinishSignal {
  std::atomic<bool> fired{false};
};
using FinishSignal = std::shared_ptr<PendingFinishSignal>;

// The slot of the running dictation's signal.
class FinishSignalSlot {
 public:
  // Puts a new signal in the slot (releasing, unfired, any signal still there) and returns it.
  FinishSignal arm();
  // Takes the signal out, leaving the slot empty.
  FinishSignal take();
  // Empties the slot when it still holds `signal`.
  void clear_if(const FinishSignal& signal);

 private:
  std::mutex mutex_;
  FinishSignal signal_;
};

// The process's slot.
FinishSignalSlot& pending_finish_slot();

// The pipeline's end: fires the signal (sending Finished when it had not fired) and empties the
// slot when it still holds this signal. `coordinator` may be null (none running).
void release_finish_signal(const TranscriptionCoordinator* coordinator, FinishSignalSlot& slot,
                           const FinishSignal& signal);

// Takes the slot's signal and fires it (sending Finished when it had not fired).
void fire_pending_coordinator_signal(const TranscriptionCoordinator* coordinator, FinishSignalSlot& slot);

}  // namespace vireth::coordinator
