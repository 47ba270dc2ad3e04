// Whether the focused text of the front web editor can be read through accessibility: yes, no,
// or unknown (no web page in the front window, or the window could not be read).
#pragma once

#include <functional>
#include <optional>

#include "learning/docs_reader/ax_readers.h"

namespace vireth::utils {

// The three readers the probe chains. Filled by `docs_probe_readers` in docs_probe.cpp (this
// folder); tests fill their own.
struct DocsProbeReaders {
  std::function<std::optional<bool>()> docs_reader_present;
  std::function<text_range::FieldOrOutcome()> read_focused_field;
  std::function<std::optional<docs_reader::CaretText>(const platform::AccessibleElement&, std::size_t, std::size_t)>
      read_text_near_caret;
};
// The docs reader's own readers over `desktop`.
DocsProbeReaders docs_probe_readers(platform::Desktop& desktop);

inline constexpr std::size_t kProbeUnitsAround = 16;

// Adds one sample to this thread's read tally when it reads the field. Blocks while the
// accessibility requests run; logs nothing.
std::optional<bool> focused_element_probe(const DocsProbeReaders& readers);

}  // namespace vireth::utils
