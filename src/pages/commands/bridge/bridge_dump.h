// What build/bin/bridge-dump does: builds the bridge registry from command rows, prints its
// counts, reports every fault, and writes the page bindings when there is none.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <span>

#include "core/bridge/dispatcher.h"

namespace vireth::commands {

// Prints the counts to `out` and each fault to `err`; with faults nothing is written and the
// answer is 1. Otherwise the bindings go to `bindings` (when given) and the answer is 0, or 1
// when the file cannot be written.
int run_bridge_dump(std::span<const CommandRow> rows, const std::optional<std::filesystem::path>& bindings,
                    std::ostream& out, std::ostream& err);

}  // namespace vireth::commands
