// A user doubting the card's last answer settled without the AI editor when a fixed source can:
// the established answer that gave it, the library entry the question matches, the calculator,
// the dated facts. The reply carries its stance: "Yes, I'm sure." or "I got that wrong.".
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/llm_client/stream_helpers.h"

namespace vireth::command::ask {

struct EstablishedEntry {
  std::string answer;
  std::vector<std::vector<std::string>> key_points;  // every group must be met; any word of a group meets it
  std::vector<std::string> wrong_claims;
};

// A library entry that matches a question, by its place in the table.
struct EntryMatch {
  std::size_t entry = 0;
  bool weak = false;
};

// Filled by `table_pushback_sources` in table_answers.cpp (this folder).
struct PushbackSources {
  std::vector<EstablishedEntry> established;  // in table order
  std::function<std::vector<EntryMatch>(std::string_view question)> matches;
  // Whether a text's verdict is negative (true), positive (false) or undecided (none).
  std::function<std::optional<bool>(std::string_view)> verdict_is_negative;
  std::function<std::optional<std::string>(std::string_view question)> dated_fact;
  std::int64_t unix_seconds = 0;
  std::int32_t offset_minutes = 0;
};

inline constexpr std::string_view kStandBy = "Yes, I'm sure.";
inline constexpr std::string_view kTakeBack = "I got that wrong.";

// The reply, or none when no source decides (the model stages re-check the answer then).
std::optional<std::string> decide_pushback_locally(const PushbackSources& sources, const llm_client::ConversationTurn& last);

}  // namespace vireth::command::ask
