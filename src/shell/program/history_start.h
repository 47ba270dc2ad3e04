// History's initialisation as the start-up takes it. A database History cannot use (a path that
// is not a regular file, a file that is not a database, is damaged or holds other tables) is kept
// aside under a new name and History starts afresh; a file that can only be read leaves History
// as it is, without new entries; on a full disk Vireth runs on the database as it is. In each of
// these cases the start goes on and the user is told. Any other failure ends the start.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_wire/wire.h"
#include "history/history_manager/history_manager.h"

namespace vireth::shell {

// The event that brings the notice to the main window's page.
inline constexpr std::string_view kHistoryNoticeEvent = "history-notice";

// What the user is told when History does not start on a sound, writable database.
struct HistoryNotice {
  std::string kind;                    // "kept_aside", "read_only" or "disk_full"
  std::string message;                 // the user's text, in the notification and the main window
  std::optional<std::string> kept_as;  // "kept_aside": the file name the old database has now

  // The event's payload: {"kind", "message", "keptAs"}.
  wire::OrderedJson payload() const;
};

// Runs `init_database` (again on a fresh file after keeping a damaged one aside). Nothing: History
// is ready. A notice: the start goes on and the user is told. An error ("Failed to initialize
// history manager: <error>"): the start ends.
std::expected<std::optional<HistoryNotice>, std::string> init_history(const history::HistoryManager& history);

}  // namespace vireth::shell
