// The answer task's outcome slot (see the header).
#include "assistant/ask/outcome_slot.h"

namespace vireth::command::ask {

bool OutcomeSlot::send(std::optional<OutcomeCode> outcome) {
  {
    std::lock_guard lock(mutex_);
    if (filled_ || closed_) return false;
    filled_ = true;
    outcome_ = outcome;
  }
  changed_.notify_all();
  return true;
}

void OutcomeSlot::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

OutcomeSlot::Wait OutcomeSlot::wait_until(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  if (!changed_.wait_until(lock, deadline, [this] { return filled_ || closed_; })) return {Received::timed_out, {}};
  if (filled_) return {Received::value, outcome_};
  return {Received::dropped, {}};
}

OutcomeCode first_outcome_code(const OutcomeSlot::Wait& wait) {
  switch (wait.how) {
    case OutcomeSlot::Received::value: return wait.outcome.value_or(kAnswered);
    case OutcomeSlot::Received::dropped: return kFailed;
    case OutcomeSlot::Received::timed_out: return kAnswered;
  }
  return kFailed;
}

}  // namespace vireth::command::ask
