// Orphaned local model servers: found through /proc, ended with kill(2) (see the header).
#include "models/ollama_manager/orphans.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/logging/log.h"
#include "models/ollama_manager/sidecar_paths.h"
#include "core/settings/portable.h"

namespace vireth::ollama {
namespace {

constexpr std::chrono::milliseconds kPoll{100};

std::optional<std::string> read_whole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return out.str();
}

std::optional<std::uint32_t> to_u32(std::string_view text) {
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  const auto value = std::stoull(std::string(text));
  if (value > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

std::vector<std::string> split_nul(const std::string& data) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < data.size()) {
    const auto end = data.find('\0', start);
    out.push_back(data.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// The executable's path from /proc/<pid>/exe, without the " (deleted)" mark.
std::optional<std::string> exe_path(const std::filesystem::path& dir) {
  std::error_code ec;
  auto target = std::filesystem::read_symlink(dir / "exe", ec);
  if (ec) return std::nullopt;
  std::string text = target.string();
  static constexpr std::string_view kDeleted = " (deleted)";
  if (text.ends_with(kDeleted)) text.resize(text.size() - kDeleted.size());
  return text;
}

struct Stat {
  char state = '?';
  std::string short_name;
  std::optional<std::uint32_t> ppid;
  std::uint64_t start_time = 0;
};

std::optional<Stat> read_stat(const std::filesystem::path& dir) {
  auto text = read_whole(dir / "stat");
  if (!text) return std::nullopt;
  const auto open = text->find('('), close = text->rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  Stat stat;
  stat.short_name = text->substr(open + 1, close - open - 1);
  std::istringstream rest(text->substr(close + 1));
  std::vector<std::string> fields;
  for (std::string field; rest >> field;) fields.push_back(field);
  if (fields.size() < 20) return std::nullopt;
  stat.state = fields[0].empty() ? '?' : fields[0][0];
  stat.ppid = to_u32(fields[1]);
  stat.start_time = std::stoull(fields[19]);
  return stat;
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (a.lexically_normal() == b.lexically_normal()) return true;
  auto strip = [](std::filesystem::path p) {
    auto text = p.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
  };
  if (strip(a) == strip(b)) return true;
  std::error_code ea, eb;
  const auto ca = std::filesystem::canonical(a, ea), cb = std::filesystem::canonical(b, eb);
  return !ea && !eb && ca == cb;
}

std::string strip_trailing_slashes(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

std::optional<ProcessInfo> read_process(const std::filesystem::path& proc, std::uint32_t pid, bool details) {
  const auto dir = proc / std::to_string(pid);
  auto stat = read_stat(dir);
  if (!stat || stat->state == 'Z' || stat->state == 'X') return std::nullopt;  // gone, or only a zombie
  ProcessInfo row;
  row.pid = pid;
  row.ppid = stat->ppid;
  row.start_time = stat->start_time;
  if (auto exe = exe_path(dir)) row.comm = *exe;
  else if (!stat->short_name.empty()) row.comm = stat->short_name;
  if (details) {
    if (auto cmdline = read_whole(dir / "cmdline"); cmdline && !cmdline->empty()) {
      std::string joined;
      for (const auto& arg : split_nul(*cmdline)) joined += (joined.empty() ? "" : " ") + arg;
      row.command_line = joined;
    }
    if (auto environ_text = read_whole(dir / "environ")) row.environment = split_nul(*environ_text);
    if (!exe_path(dir)) row.environment.reset();  // an unreadable executable: details unknown
  }
  return row;
}

std::optional<std::map<std::uint32_t, ProcessInfo>> read_process_table(const std::filesystem::path& proc) {
  std::error_code ec;
  std::filesystem::directory_iterator it(proc, ec);
  if (ec) return std::nullopt;
  std::map<std::uint32_t, ProcessInfo> table;
  for (const auto& entry : it) {
    const auto pid = to_u32(entry.path().filename().string());
    if (!pid) continue;
    auto row = read_process(proc, *pid, false);
    if (!row) continue;
    if (row->comm && is_server_like(process_name(*row->comm))) row = read_process(proc, *pid, true);
    if (row) table[*pid] = *row;
  }
  if (table.empty()) return std::nullopt;
  return table;
}

std::string process_name(std::string_view comm) {
  const auto slash = comm.find_last_of("/\\");
  std::string name(slash == std::string_view::npos ? comm : comm.substr(slash + 1));
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name;
}

namespace {
bool is_server_file(std::string_view name) {
  std::string own(kServerFileName);
  std::transform(own.begin(), own.end(), own.begin(), [](unsigned char c) { return std::tolower(c); });
  return name == own || name == own + ".exe";
}
}  // namespace

bool is_server_executable(std::string_view name) { return name.starts_with("ollama") || is_server_file(name); }
bool is_server_like(std::string_view name) { return is_server_executable(name) || name.starts_with("llama"); }

bool is_application(std::string_view name) {
  if (name.ends_with(".exe")) name.remove_suffix(4);
  return name == "vireth" || name == "vireth-app" || name == "velto";
}

std::string normalize_path_text(std::string_view text, bool lower_case) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '\\', '/');
  if (lower_case)
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool mentions_path(std::string_view text, std::string_view folder) {
  const std::string haystack = normalize_path_text(text, false);
  const std::string needle = strip_trailing_slashes(normalize_path_text(folder, false));
  if (needle.empty()) return false;
  for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) {
    const auto end = at + needle.size();
    if (end == haystack.size()) return true;
    const char next = haystack[end];
    if (next == ' ' || next == '"' || next == '\'' || next == '/') return true;
  }
  return false;
}

bool env_var_matches_path(const ProcessInfo& row, std::string_view key, std::string_view folder) {
  if (!row.environment) return false;
  const std::string wanted = strip_trailing_slashes(normalize_path_text(folder, false));
  for (const auto& entry : *row.environment) {
    const auto eq = entry.find('=');
    if (eq == std::string::npos || std::string_view(entry).substr(0, eq) != key) continue;
    if (strip_trailing_slashes(normalize_path_text(entry.substr(eq + 1), false)) == wanted) return true;
  }
  return false;
}

std::vector<ProcessInfo> order_orphans(std::vector<ProcessInfo> list) {
  std::stable_sort(list.begin(), list.end(), [](const ProcessInfo& a, const ProcessInfo& b) {
    const bool ea = is_server_executable(process_name(a.comm.value_or("")));
    const bool eb = is_server_executable(process_name(b.comm.value_or("")));
    if (ea != eb) return ea;
    return a.pid < b.pid;
  });
  return list;
}

OrphanScan select_orphans(const std::map<std::uint32_t, ProcessInfo>& table, const InstallationFolders& folders,
                          std::uint32_t own_pid) {
  OrphanScan scan;
  std::vector<ProcessInfo> found;
  const std::string models = folders.models.string(), home = folders.home.string();
  for (const auto& [pid, row] : table) {
    if (pid == own_pid || pid <= 1 || !row.comm || !is_server_like(process_name(*row.comm))) continue;
    if (!row.command_line || !row.environment) {
      ++scan.left_alone;
      continue;
    }
    const bool ours = mentions_path(*row.command_line, models) || mentions_path(*row.command_line, home) ||
                      env_var_matches_path(row, "OLLAMA_MODELS", models) || env_var_matches_path(row, "HOME", home) ||
                      normalize_path_text(*row.comm, false) == normalize_path_text(folders.executable.string(), false);
    if (!ours) continue;
    enum { Unknown, Orphaned, Alive } ancestry = Unknown;
    const ProcessInfo* current = &row;
    for (int step = 0; step < 64; ++step) {
      if (!current->ppid) break;
      if (*current->ppid <= 1) {
        ancestry = Orphaned;
        break;
      }
      const auto parent = table.find(*current->ppid);
      if (parent == table.end() || !parent->second.comm) break;
      if (is_application(process_name(*parent->second.comm))) {
        ancestry = Alive;
        break;
      }
      current = &parent->second;
    }
    if (ancestry == Orphaned) found.push_back(row);
    else if (ancestry == Unknown) ++scan.left_alone;
  }
  scan.to_stop = order_orphans(std::move(found));
  return scan;
}

Identity still_same_process(const ProcessInfo& row, const std::filesystem::path& proc) {
  const auto dir = proc / std::to_string(row.pid);
  auto stat = read_stat(dir);
  if (!stat) {
    std::error_code ec;
    return std::filesystem::exists(dir, ec) || ec ? Identity::Unknown : Identity::Gone;
  }
  if (stat->state == 'Z' || stat->state == 'X' || stat->start_time != row.start_time) return Identity::Gone;
  auto exe = exe_path(dir);
  if (!exe || !row.comm) return Identity::Unknown;
  return same_path(*exe, *row.comm) ? Identity::Same : Identity::Gone;
}

CleanUpReport clean_up_orphans_now(const InstallationFolders& folders, std::chrono::milliseconds grace,
                                   const std::filesystem::path& proc) {
  CleanUpReport report;
  auto table = read_process_table(proc);
  if (!table) {
    VIRETH_DEBUG(kLogTarget, "ollama sidecar: orphan check skipped (the process list could not be read)");
    return report;
  }
  report.table_read = true;
  const OrphanScan scan = select_orphans(*table, folders, static_cast<std::uint32_t>(getpid()));
  report.left_alone = scan.left_alone;
  auto leave_alone = [&](const ProcessInfo& row) {
    ++report.left_alone;
    VIRETH_WARN(kLogTarget, "ollama sidecar: left pid {} alone: /proc could not tell whether it is still the same process",
                row.pid);
  };
  for (const auto& row : scan.to_stop) {
    Identity identity = still_same_process(row, proc);
    if (identity == Identity::Unknown) { leave_alone(row); continue; }
    if (identity == Identity::Gone) { ++report.stopped; continue; }
    kill(static_cast<pid_t>(row.pid), SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while ((identity = still_same_process(row, proc)) == Identity::Same && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(kPoll);
    if (identity == Identity::Same) {
      kill(static_cast<pid_t>(row.pid), SIGKILL);
      std::this_thread::sleep_for(kPoll);
      identity = still_same_process(row, proc);
    }
    if (identity == Identity::Gone) ++report.stopped;
    else if (identity == Identity::Unknown) leave_alone(row);
  }
  if (report.stopped > 0 || report.left_alone > 0)
    VIRETH_INFO(kLogTarget,
                "ollama sidecar: stopped {} orphaned AI editor process(es) from an earlier run; {} left alone (details "
                "unreadable)",
                report.stopped, report.left_alone);
  return report;
}

void clean_up_orphans(const platform::Paths& paths) {
  static std::once_flag once;
  std::call_once(once, [&paths] {
    auto executable = server_executable_path(paths);
    auto data_dir = settings::app_data_dir(paths);
    if (!executable || !data_dir) return;
    clean_up_orphans_now({sidecar_models_dir(*data_dir), sidecar_home_dir(*data_dir), *executable});
  });
}

}  // namespace vireth::ollama
