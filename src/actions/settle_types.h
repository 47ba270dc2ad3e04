// The records of settling spoken self-corrections: one settled place, and the editor's answer to
// a settle request.
#pragma once

#include <string>
#include <vector>

namespace vireth::actions {

// `from`: the taken-back words as they stand in the text; `to`: the words that replaced them.
struct SettleChange {
  std::string from;
  std::string to;
  bool operator==(const SettleChange&) const = default;
};

// `remove`: words the speaker said to themself.
struct SettleReply {
  std::vector<SettleChange> changes;
  std::vector<std::string> remove;
  bool operator==(const SettleReply&) const = default;
};

}  // namespace vireth::actions
