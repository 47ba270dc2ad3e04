// History's initialisation as the start-up takes it: a database that cannot be prepared ends the
// start, except on a full disk, where Vireth runs on the database as it is and tells the user.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "history/history_manager/history_manager.h"

namespace vireth::shell {

// Runs `init_database`. Nothing: History is ready. A notice for the user: the disk is full, and the
// start goes on. An error ("Failed to initialize history manager: <error>"): the start ends.
std::expected<std::optional<std::string>, std::string> init_history(const history::HistoryManager& history);

}  // namespace vireth::shell
