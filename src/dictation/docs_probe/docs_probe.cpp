// The docs support probe.
#include "dictation/docs_probe/docs_probe.h"

#include <algorithm>
#include <chrono>

namespace vireth::utils {

DocsProbeReaders docs_probe_readers(platform::Desktop& desktop) {
  return {[&desktop] { return docs_reader::docs_reader_present(desktop); },
          [&desktop] { return text_range::read_focused_field(desktop); }, text_range::read_text_near_caret};
}

std::optional<bool> focused_element_probe(const DocsProbeReaders& readers) {
  const auto present = readers.docs_reader_present();
  if (!present.has_value()) return std::nullopt;
  if (*present) return true;

  auto field = readers.read_focused_field();
  auto* focused = std::get_if<docs_reader::FocusedField>(&field);
  if (!focused) return false;
  const text_range::Element element = std::move(focused->element);  // released on every path

  const auto started = std::chrono::steady_clock::now();
  const auto text = readers.read_text_near_caret(*element, kProbeUnitsAround, kProbeUnitsAround);
  const auto elapsed = std::max(std::chrono::steady_clock::now() - started, std::chrono::steady_clock::duration::zero());

  const std::uint64_t units = text ? text->text.size() : 0;
  auto& tally = text_range::caret_read_stats();
  tally.reads += 1;
  tally.units += units;
  tally.max_units = std::max(tally.max_units, units);
  tally.micros += static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
  return units > 0;
}

}  // namespace vireth::utils
