// The process-wide page-reading state: an active flag and a stop request, which the cancel key,
// the cancel action and Talk's stop set; the reader stops at its next check after the request
// and then clears its active flag.
#pragma once

#include <atomic>

namespace vireth::docs_reader {

struct PageReadingState {
  std::atomic<bool> active{false};
  std::atomic<bool> stop_requested{false};
};

inline PageReadingState& page_reading_state() {
  static PageReadingState state;
  return state;
}

}  // namespace vireth::docs_reader
