// Settling spoken self-corrections before the AI editor: a local stage that resolves, one after
// another, the corrections the rules recognise, and a request stage that asks the editor which
// words were taken back or said to oneself and applies its answer only under the settle checks.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dictation/actions/editor_app.h"
#include "dictation/actions/settle_types.h"

namespace vireth::actions {

inline constexpr std::size_t kMaxLocalSettles = 24;

struct LocalSettle {
  std::string text;
  std::vector<SettleChange> changes;  // in the order applied
};

// At most 24 corrections, each found at or after the end of the previous one.
LocalSettle settle_before_editor(std::string_view text);

enum class SettleOutcome { NotFlagged, NoEdits, Edited, CheckFailed, NoAnswer };

struct SettleResult {
  SettleOutcome outcome = SettleOutcome::NotFlagged;
  std::string text;
};

// min(N / 3, 928) + 96 for a user message of N characters.
std::uint32_t settle_max_tokens(std::string_view user_message);

// The reply content, or none when the request failed or gave no content.
std::optional<std::string> send_settle_request(std::string_view system, std::string_view user,
                                               const struct EditorRequestSettings& target, EditorApp& app);

// The request stage; blocks while the target resolves and the request runs. Logs its outcome.
SettleResult settle_in_request(std::string_view text, bool strict, EditorApp& app);

// Both stages over a spoken request (Ask, Write): the final text.
std::string settle_corrections_prompt(std::string_view text, bool strict, EditorApp& app);

}  // namespace vireth::actions
