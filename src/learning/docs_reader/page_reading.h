// Minimal form of the page-reading state: an active flag and a stop request; the reader stops
// at its next check after the request and then clears its active flag. The learning-from-edits
// code replaces this file in place.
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
