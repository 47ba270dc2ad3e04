// The log file and its rotation.
#include "core/logging/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "core/private_files/private_files.h"

namespace vireth::log {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRotatedPrefix = "vireth_";
constexpr std::string_view kRotatedSuffix = ".log";

int open_log(const fs::path& file) {
  return ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
}

std::uint64_t size_of(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// Writes all of `text`, retrying interrupted and partial writes; false on any other failure.
bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const auto n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::string rotated_log_name(std::chrono::sys_seconds when) {
  const auto day = std::chrono::floor<std::chrono::days>(when);
  const std::chrono::year_month_day date(day);
  const std::chrono::hh_mm_ss time(when - day);
  return fmt::format("{}{:04}-{:02}-{:02}_{:02}-{:02}-{:02}{}", kRotatedPrefix, static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                     time.minutes().count(), time.seconds().count(), kRotatedSuffix);
}

bool is_rotated_log_name(std::string_view name) {
  return name.size() >= kRotatedPrefix.size() + kRotatedSuffix.size() && name.starts_with(kRotatedPrefix) &&
         name.ends_with(kRotatedSuffix);
}

std::expected<std::unique_ptr<LogFile>, std::string> LogFile::open(const fs::path& dir, Clock clock) {
  if (auto made = files::make_private_folder(dir); !made)
    return std::unexpected(fmt::format("cannot create the log folder: {}", made.error()));
  const int fd = open_log(dir / std::string(kLogFileName));
  if (fd < 0) return std::unexpected(fmt::format("cannot open the log file: {}", std::strerror(errno)));
  if (!clock) clock = [] { return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()); };
  std::unique_ptr<LogFile> file(new LogFile(dir, std::move(clock), fd));
  {
    std::lock_guard lock(file->mutex_);
    if (size_of(fd) >= kMaxLogFileBytes) file->rotate();
    file->prune_rotated(1);
  }
  return file;
}

LogFile::LogFile(fs::path dir, Clock clock, int fd) : dir_(std::move(dir)), clock_(std::move(clock)), fd_(fd) {}

LogFile::~LogFile() {
  flush();
  if (fd_ >= 0) ::close(fd_);
}

void LogFile::append(std::string_view text) {
  std::lock_guard lock(mutex_);
  pending_.append(text);
}

void LogFile::flush() {
  std::lock_guard lock(mutex_);
  if (pending_.empty()) return;
  // The size is read from the file itself: the privacy sweep may have rewritten it meanwhile.
  if (fd_ >= 0) {
    const auto size = size_of(fd_);
    if (size > 0 && size + pending_.size() > kMaxLogFileBytes) rotate();
  }
  if (fd_ >= 0) (void)write_all(fd_, pending_);
  pending_.clear();
}

void LogFile::rotate() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  prune_rotated(0);
  const fs::path current = dir_ / std::string(kLogFileName);
  const fs::path rotated = dir_ / rotated_log_name(clock_());
  std::error_code ec;
  if (fs::exists(rotated, ec)) fs::rename(rotated, fs::path(rotated.string() + ".bak"), ec);
  fs::rename(current, rotated, ec);
  fd_ = open_log(current);
}

void LogFile::prune_rotated(std::size_t keep) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir_, ec)) {
    auto name = entry.path().filename().string();
    if (is_rotated_log_name(name) && entry.is_regular_file(ec)) names.push_back(std::move(name));
  }
  // Oldest first: ordered by the text between "vireth_" and ".log".
  const auto middle = [](std::string_view n) {
    return n.substr(kRotatedPrefix.size(), n.size() - kRotatedPrefix.size() - kRotatedSuffix.size());
  };
  std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) { return middle(a) < middle(b); });
  const std::size_t drop = names.size() > keep ? names.size() - keep : 0;
  for (std::size_t i = 0; i < drop; ++i) fs::remove(dir_ / names[i], ec);
}

}  // namespace vireth::log
