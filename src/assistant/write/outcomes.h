// The outcome codes the Write command names, looked up once in the outcome table.
#pragma once

#include "dictation/spoken_command/outcome.h"

namespace vireth::command::write {

inline constexpr OutcomeCode kTooLong = *command_outcome_code("too_long");
inline constexpr OutcomeCode kEditorNotSetUp = *command_outcome_code("editor_not_set_up");
inline constexpr OutcomeCode kEditorTooSlow = *command_outcome_code("editor_too_slow");
inline constexpr OutcomeCode kFailed = *command_outcome_code("failed");
inline constexpr OutcomeCode kWritten = *command_outcome_code("written");
inline constexpr OutcomeCode kAnswered = *command_outcome_code("answered");
inline constexpr OutcomeCode kWriteNoField = *command_outcome_code("write_no_field");
inline constexpr OutcomeCode kNothingToWrite = *command_outcome_code("nothing_to_write");
inline constexpr OutcomeCode kCancelled = *command_outcome_code("cancelled");
inline constexpr OutcomeCode kEmailWritten = *command_outcome_code("email_written");
inline constexpr OutcomeCode kInserted = *command_outcome_code("inserted");

}  // namespace vireth::command::write
