// The one-shot slot through which an answer task tells the waiting Ask pipeline how the answer
// began: an empty value when words are on the card, else the outcome code. Shared between the
// task (sender) and the pipeline (receiver); any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "dictation/spoken_command/outcome.h"

namespace vireth::command::ask {

using outcome::kAnswered;
using outcome::kCancelled;
using outcome::kEmpty;
using outcome::kFailed;

class OutcomeSlot {
 public:
  enum class Received : std::uint8_t { value, dropped, timed_out };
  struct Wait {
    Received how = Received::timed_out;
    std::optional<OutcomeCode> outcome;  // with `value`: none means words are shown
  };

  // Fills the slot once; false (and nothing changes) when it was filled or closed already.
  bool send(std::optional<OutcomeCode> outcome);
  // The sender is gone; a waiter that got nothing sees `dropped`.
  void close();
  // Waits until a value, the close or the deadline.
  Wait wait_until(std::chrono::steady_clock::time_point deadline);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool filled_ = false;  // guarded by mutex_
  bool closed_ = false;  // guarded by mutex_
  std::optional<OutcomeCode> outcome_;  // guarded by mutex_
};

// The outcome the pipeline reports for what it waited on: words shown or no word within the
// deadline give `answered`, a sender gone without a value `failed`, a sent code itself.
OutcomeCode first_outcome_code(const OutcomeSlot::Wait& wait);

}  // namespace vireth::command::ask
