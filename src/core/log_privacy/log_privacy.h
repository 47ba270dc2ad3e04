// Keeping the user's home folder out of the logs: the mask applied to every logged message, the
// one-time sweep of the log folder that removes what older builds logged more freely, and the
// removal of log files left under the name the application had before its rename.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paths.h"

namespace vireth::log_privacy {

inline constexpr std::string_view kLogTarget = "vireth_app_lib::log_privacy";
inline constexpr std::string_view kMainLogFile = "vireth.log";
inline constexpr std::string_view kEpochMarker = "privacy-epoch";
// The sweep's and the legacy clean-up's own log lines go to the application's top target.
inline constexpr std::string_view kSweepTarget = "vireth_app_lib";

// The text with every whole occurrence of `needle` replaced by "~": an occurrence counts when
// it ends the text or the character after it is neither a letter, a digit, "-" nor "_".
std::string mask_with_needle(std::string_view text, std::string_view needle);

// The home needle: HOME without trailing "/" or "\", used only when longer than 2 bytes; computed
// once per process. Empty when masking is off.
const std::string& home_needle();

// mask_with_needle with the home needle; fits log::set_message_mask.
std::string mask_home_folder(std::string_view text);

struct SweepReport {
  bool ran = false;            // false: already done, or no log folder
  std::uint64_t files = 0;     // older log files removed
  std::uint64_t bytes = 0;     // bytes removed in all
};

// The one-time sweep of `log_dir`, given the start of this run (UTC). Only regular files owned
// by this user are read, rewritten or removed; symbolic links are never followed.
SweepReport sweep_logs(const std::filesystem::path& log_dir, std::chrono::sys_seconds run_start);

// True when the marker's text says the sweep is done: after trimming white space, an unsigned
// 32-bit decimal number (one leading "+" allowed) other than 0.
bool marker_says_swept(std::string_view marker);

// The moment of a "[YYYY-MM-DD][HH:MM:SS]" stamp at the start of a log line, taken as UTC. The
// date and time must print back to the same text, so "2026-02-30" or "23:59:60" is no stamp.
std::optional<std::chrono::sys_seconds> line_stamp(std::string_view line);

// Set-up's sweep: sweep_logs on the application's log folder ("logs" in the data folder, which
// portable mode places beside the executable); nothing when no log folder can be named.
void sweep_log_privacy(const platform::Paths& paths, std::chrono::sys_seconds cut_off);

// "velto.log", or "velto_" + at least one character + ".log": the log files of the build before
// the rename.
bool is_legacy_log_name(std::string_view name);

// Deletes the legacy log files (regular files of this user) of `log_dir`; returns how many went.
std::uint64_t remove_legacy_log_files(const std::filesystem::path& log_dir);

// Set-up's clean-up at a normal start: remove_legacy_log_files on the application's log folder,
// logging "Removed {} old log files from before the rename" when any went.
void remove_legacy_logs(const platform::Paths& paths);

struct LogFolderMove {
  std::uint64_t moved = 0;         // files now in the log folder
  std::vector<std::string> kept;   // names left where they were, in name order
};

// Moves the files an earlier build logged into `from` over to `to` (made 0700 with its parents):
// each regular file of this user, by a rename or, across file systems, by a copy and a removal; a
// name `to` already holds, a link or a folder stays where it is. What moved is made private (0600). `from` goes once it is empty, so
// that the logs move once. Nothing happens when `from` is not a folder.
LogFolderMove move_log_folder(const std::filesystem::path& from, const std::filesystem::path& to);

// Set-up's move, before the log is opened: the logs of the data folder's "logs" into the log
// folder (the state folder); nothing in portable mode or when either folder cannot be named.
LogFolderMove move_earlier_logs(const platform::Paths& paths);

}  // namespace vireth::log_privacy
