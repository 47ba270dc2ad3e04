// The log file "vireth.log" of the log folder and its rotation: at most 1,000,000 bytes, and at
// most one older file kept beside it, named "vireth_" + its UTC rotation time + ".log".
//
// Thread rules: a LogFile is used under its own mutex; every member may be called from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace vireth::log {

// Name of the current log file inside the log folder.
inline constexpr std::string_view kLogFileName = "vireth.log";
inline constexpr std::uint64_t kMaxLogFileBytes = 1'000'000;

// "vireth_2026-03-05_14-07-09.log" for that UTC moment.
std::string rotated_log_name(std::chrono::sys_seconds when);
// Whether a file name counts as a rotated log file: "vireth_", any text (possibly none), ".log".
bool is_rotated_log_name(std::string_view name);

class LogFile {
 public:
  using Clock = std::function<std::chrono::sys_seconds()>;

  // Opens `dir`/vireth.log for appending (folder created 0700, file 0600). A file that already
  // holds kMaxLogFileBytes or more is rotated at once; then every rotated file but the newest is
  // deleted. `clock` names rotated files (the system clock when empty).
  static std::expected<std::unique_ptr<LogFile>, std::string> open(const std::filesystem::path& dir, Clock clock = {});

  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Adds text to the pending buffer.
  void append(std::string_view text);
  // Writes the pending text; a non-empty file that the pending text would take past
  // kMaxLogFileBytes is rotated first. Write failures drop the text (logging never fails).
  void flush();

 private:
  LogFile(std::filesystem::path dir, Clock clock, int fd);
  // Closes the file, deletes the rotated files, renames the current one to its rotated name
  // (moving a file of that name aside to ".bak" first) and opens a new, empty file. Under mutex_.
  void rotate();
  // Deletes every rotated file but the `keep` newest ones. Under mutex_ or before publication.
  void prune_rotated(std::size_t keep);

  const std::filesystem::path dir_;
  const Clock clock_;
  std::mutex mutex_;
  int fd_ = -1;  // under mutex_; -1 when a rotation could not open the new file
  std::string pending_;
};

}  // namespace vireth::log
