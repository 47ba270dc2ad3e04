// The selected text of the focused field with a bounded stretch ahead of it, and the fold that
// compares two texts by their letters and digits alone.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/runtime/clock.h"
#include "platform/desktop.h"

namespace vireth::answer_card {

// A selection longer than this gives no snapshot.
inline constexpr std::int64_t kSnapshotMaxSelection = 20000;

// `text` in UTF-16 units: at most `before` units ahead of the selection, then the selection.
struct FieldSnapshot {
  std::u16string text;
  std::size_t before = 0;
  bool operator==(const FieldSnapshot&) const = default;
};

// Reads the focused field through the accessibility interface (blocking); adds the read to this
// thread's read counters. Nothing without a focused field, a readable selection, or when the
// selection is too long or its text cannot be read.
std::optional<FieldSnapshot> focused_field_snapshot(platform::Desktop& desktop, std::size_t before,
                                                    runtime::Clock& clock = runtime::steady_clock());

// Only the letters and digits (Unicode's sense), each in its full lower-case mapping.
std::string fold_alnum(std::string_view text);

}  // namespace vireth::answer_card
