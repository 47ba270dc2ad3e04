// Minimal accessibility readers (see ax_readers.h).
#include "docs_reader/ax_readers.h"

namespace vireth::docs_reader {

AxReadTally& ax_read_tally() {
  thread_local AxReadTally tally;
  return tally;
}

std::optional<bool> docs_reader_present() { return std::nullopt; }

std::variant<FocusedField, std::string> read_focused_field() { return std::string("no_ax"); }

std::optional<CaretText> read_text_near_caret(const AxElement&, std::size_t, std::size_t) { return std::nullopt; }

}  // namespace vireth::docs_reader
