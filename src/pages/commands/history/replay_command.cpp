// `debug_replay_wav`: the replay belongs to debug builds; this build's own answer is its refusal.
#include "pages/commands/history/replay_command.h"

#include "dictation/actions/recorded_file.h"
#include "core/bridge/arguments.h"

namespace vireth::commands {
namespace {

constexpr CommandRow kReplayRows[] = {
    {.name = "debug_replay_wav",
     .task = true,
     .run = [](const Arguments& a) -> wire::Result<wire::OrderedJson> {
       auto path = a.value<std::string>("path");
       if (!path) return std::unexpected(path.error());
       // The replay of this build only refuses: its message is the answer.
       const auto replayed = actions::debug_replay_wav(*path);
       return std::unexpected(replayed ? std::string(actions::kReplayDebugOnly) : replayed.error());
     },
     .form = ResultForm::value_or_error, .arguments = "path: string", .result = "string"},
};

}  // namespace

std::span<const CommandRow> replay_command_rows() { return kReplayRows; }

}  // namespace vireth::commands
