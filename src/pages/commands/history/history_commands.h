// The History page's commands on the command bridge: pages of entries, keeping and deleting
// entries, the recordings on disk, the retention settings, retries, recovery sessions and the
// statistics. Arguments arrive as a JSON object keyed by their camelCase names; a missing key or
// a value of the wrong type is refused before the command runs.
//
// The context's members must outlive every call of these commands.
#pragma once

#include <span>
#include <string_view>

#include "core/bridge/dispatcher.h"
#include "history/history_manager/history_manager.h"
#include "history/history_manager/post_processing.h"
#include "history/history_manager/stored_transcription.h"
#include "core/runtime/runtime.h"

namespace vireth::commands {

struct HistoryCommandContext {
  history::HistoryManager& history_manager;
  history::StoredTranscription& transcription_manager;
  history::PostProcessingPass& post_processing;
  runtime::Runtime& runtime;
};

// The names of the commands served here.
std::span<const std::string_view> history_command_names();

// Runs one command on the calling thread: its JSON value (null for none) or its error message.
wire::Result<wire::OrderedJson> run_history_command(const HistoryCommandContext& context, std::string_view name,
                                                    const wire::OrderedJson& arguments);

// The command table's rows of these commands; each runs as a task and declares the context as
// its service ("history").
std::span<const CommandRow> history_command_rows();

// The record descriptions these commands return or emit, added to `map`.
void describe_history_types(TypeMap& map);

}  // namespace vireth::commands
