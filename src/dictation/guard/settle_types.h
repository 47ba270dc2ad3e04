// The records the settle detector and the correction guard share with the AI-editor pass: the
// editor's settle answer, one value found in a text, and one candidate edit of a dictation.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace vireth::guard {

// `from`: the words of the version the speaker dropped; `to`: the version they chose.
struct SettleChange {
  std::string from;
  std::string to;
  bool operator==(const SettleChange&) const = default;
};

// `remove`: words the speaker said to themselves.
struct SettleReply {
  std::vector<SettleChange> changes;
  std::vector<std::string> remove;
  bool operator==(const SettleReply&) const = default;
};

// One value of a text. `kind` is a static label: "num", "ord", "day", "time", "phone" or "name".
// `value` is the unit or qualifier ("money", "%", "hour"…), empty when there is none.
struct SettleValue {
  std::string value;
  std::string text;
  const char* kind = "";
  std::size_t start = 0;
  std::size_t end = 0;
};

// Replaces the dictation's bytes [start, end) with `text`; an empty `text` is a cut.
struct SettleEdit {
  std::string text;
  std::size_t start = 0;
  std::size_t end = 0;
};

using ByteRange = std::pair<std::size_t, std::size_t>;

// Alternative edit lists, and the stretches the options treat as superseded.
struct SettleGroup {
  std::vector<std::vector<SettleEdit>> options;
  std::vector<ByteRange> regions;
};

}  // namespace vireth::guard
