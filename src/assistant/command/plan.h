// Plan execution: a list of edit commands applied to a private copy of the selection or of the
// last insertion, written back in one paste, then a phrase selected and formatting keys sent
// where the commands asked for it.
#pragma once

#include <variant>
#include <vector>

#include "assistant/command/runner.h"

namespace vireth::command {

struct SelectionSource {
  std::string text;
  std::optional<std::string> html;
};
using ExecutionSource = std::variant<SelectionSource, LastInsertion>;

OutcomeCode execute_edit_commands(RunnerServices& services, CommandContext& context, const ExecutionSource& source,
                                  const std::vector<text::EditStep>& commands);

}  // namespace vireth::command
