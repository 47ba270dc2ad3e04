// Finding and ending local model servers that an earlier run of this installation left behind.
// The process table is read from /proc (stat, exe, cmdline, environ) and processes are signalled
// with kill(2); no tool is run. A process whose details /proc cannot give is left alone and
// counted, never taken for stopped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paths.h"

namespace vireth::ollama {

struct ProcessInfo {
  std::uint32_t pid = 0;
  std::optional<std::uint32_t> ppid;
  std::optional<std::string> comm;                      // the executable's path (or the short name)
  std::optional<std::string> command_line;              // arguments joined with spaces
  std::optional<std::vector<std::string>> environment;  // "KEY=value" entries
  std::uint64_t start_time = 0;                         // clock ticks after boot, tells reused pids apart
};

struct OrphanScan {
  std::vector<ProcessInfo> to_stop;  // in stopping order
  std::uint32_t left_alone = 0;      // ours, but details or ancestry unreadable
};

struct InstallationFolders {
  std::filesystem::path models;
  std::filesystem::path home;
  std::filesystem::path executable;
};

// One row from /proc/<pid>; `details` also reads the command line and environment.
std::optional<ProcessInfo> read_process(const std::filesystem::path& proc, std::uint32_t pid, bool details);
// Every process of `proc` ("/proc"), with details for server-like names; nothing when unreadable.
std::optional<std::map<std::uint32_t, ProcessInfo>> read_process_table(const std::filesystem::path& proc = "/proc");

// The last path component (split at "/" or "\"), lower-cased.
std::string process_name(std::string_view comm);
bool is_server_like(std::string_view name);
bool is_server_executable(std::string_view name);
bool is_application(std::string_view name);

std::string normalize_path_text(std::string_view text, bool lower_case);
bool mentions_path(std::string_view text, std::string_view folder);
bool env_var_matches_path(const ProcessInfo& row, std::string_view key, std::string_view folder);
std::vector<ProcessInfo> order_orphans(std::vector<ProcessInfo> list);
OrphanScan select_orphans(const std::map<std::uint32_t, ProcessInfo>& table, const InstallationFolders& folders,
                          std::uint32_t own_pid);

enum class Identity { Same, Gone, Unknown };
// Whether `row`'s process still runs as the same process (same start, same executable).
Identity still_same_process(const ProcessInfo& row, const std::filesystem::path& proc = "/proc");

struct CleanUpReport {
  std::uint32_t stopped = 0;
  std::uint32_t left_alone = 0;
  bool table_read = false;
};

// The clean-up's work: stops every orphan of this installation (SIGTERM, up to `grace`, SIGKILL).
CleanUpReport clean_up_orphans_now(const InstallationFolders& folders,
                                   std::chrono::milliseconds grace = std::chrono::milliseconds(3000),
                                   const std::filesystem::path& proc = "/proc");

// Once per process run: works out the folders of this installation and runs the clean-up;
// callers that arrive while it runs wait for it, later callers return at once.
void clean_up_orphans(const platform::Paths& paths);

}  // namespace vireth::ollama
