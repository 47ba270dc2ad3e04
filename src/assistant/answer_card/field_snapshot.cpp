// The focused field's selection with the text just ahead of it, and the letters-and-digits fold.
#include "assistant/answer_card/field_snapshot.h"

#include <variant>

#include "learning/text_range/field.h"
#include "text/utf8_chars.h"

namespace vireth::answer_card {

std::optional<FieldSnapshot> focused_field_snapshot(platform::Desktop& desktop, std::size_t before,
                                                    runtime::Clock& clock) {
  auto field = text_range::read_focused_field(desktop);
  auto* focused = std::get_if<text_range::FocusedField>(&field);
  if (!focused || !focused->element) return std::nullopt;
  const auto started = clock.now();
  std::optional<FieldSnapshot> snapshot;
  if (const auto range = text_range::selected_text_range(*focused->element);
      range && range->second <= kSnapshotMaxSelection) {
    const auto [location, length] = *range;
    const auto ahead = std::min<std::int64_t>(location, static_cast<std::int64_t>(before));
    if (auto units = text_range::string_for_range(*focused->element, location - ahead, ahead + length))
      snapshot = FieldSnapshot{std::move(*units), static_cast<std::size_t>(ahead)};
  }
  auto& stats = text_range::caret_read_stats();
  const std::uint64_t units = snapshot ? snapshot->text.size() : 0;
  ++stats.reads;
  stats.units += units;
  stats.max_units = std::max(stats.max_units, units);
  if (const auto ended = clock.now(); ended >= started)
    stats.micros += static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(ended - started).count());
  return snapshot;
}

std::string fold_alnum(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto d = text::decode_char(text, i);
    if (text::is_alphanumeric(d.ch)) out += text::lowercase_full(text.substr(i, d.len));
    i += d.len;
  }
  return out;
}

}  // namespace vireth::answer_card
