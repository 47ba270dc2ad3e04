// The home-folder mask, the log sweep and the legacy log clean-up.
#include "core/log_privacy/log_privacy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/logging/log.h"
#include "core/private_files/private_files.h"
#include "core/settings/portable.h"
#include "core/strings/strings.h"

namespace vireth::log_privacy {
namespace {

// Whether the character starting at `pos` keeps an occurrence from being a whole folder name.
bool continues_name(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::int32_t i = static_cast<std::int32_t>(pos);
  UChar32 c = 0;
  U8_NEXT(bytes, i, static_cast<std::int32_t>(text.size()), c);
  if (c < 0) return false;
  return c == '-' || c == '_' || u_isalnum(c);
}

// A regular file of this user, not a link to one.
bool owned_regular_file(const std::filesystem::path& path, std::uint64_t& size) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return false;
  size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

bool digits(std::string_view text, std::size_t from, std::size_t count, int& value) {
  value = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// The application's log folder, or an empty path when none can be named.
std::filesystem::path log_folder(const platform::Paths& paths) {
  return settings::app_log_dir(paths).value_or(std::filesystem::path());
}

// Everything from the first line stamped at or after `run_start`; empty when there is none.
std::string kept_lines(std::string_view text, std::chrono::sys_seconds run_start) {
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    const auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (const auto stamp = line_stamp(line); stamp && *stamp >= run_start) return std::string(text.substr(start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return {};
}

// Text decoded as UTF-8 with invalid sequences replaced by U+FFFD.
std::string valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) out += "\xEF\xBF\xBD";
    else out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  return out;
}

}  // namespace

bool marker_says_swept(std::string_view marker) {
  auto number = strings::trim(marker);
  if (number.starts_with('+')) number.remove_prefix(1);
  if (number.empty() || number.size() > 10 || number.find_first_not_of("0123456789") != std::string_view::npos) {
    return false;
  }
  const auto value = std::stoull(std::string(number));
  return value != 0 && value <= 0xFFFFFFFFull;
}

std::optional<std::chrono::sys_seconds> line_stamp(std::string_view line) {
  if (line.size() < 22 || line[0] != '[' || line[11] != ']' || line[12] != '[' || line[21] != ']') return std::nullopt;
  int y, mo, d, h, mi, s;
  if (!digits(line, 1, 4, y) || line[5] != '-' || !digits(line, 6, 2, mo) || line[8] != '-' || !digits(line, 9, 2, d) ||
      !digits(line, 13, 2, h) || line[15] != ':' || !digits(line, 16, 2, mi) || line[18] != ':' ||
      !digits(line, 19, 2, s) || mo < 1 || mo > 12) {
    return std::nullopt;
  }
  using namespace std::chrono;
  const sys_seconds moment = sys_days(year(y) / month(static_cast<unsigned>(mo)) / 1) + days(d - 1) + hours(h) +
                             minutes(mi) + seconds(s);
  // The round trip: a day past the month's end or an hour past 23 lands on another moment.
  const auto day = floor<days>(moment);
  const year_month_day date(day);
  const hh_mm_ss time(moment - day);
  char printed[32];
  std::snprintf(printed, sizeof printed, "%04d-%02u-%02u %02ld:%02ld:%02lld", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
                static_cast<long long>(time.seconds().count()));
  const std::string original = std::string(line.substr(1, 10)) + " " + std::string(line.substr(13, 8));
  if (original != printed) return std::nullopt;
  return moment;
}

std::string mask_with_needle(std::string_view text, std::string_view needle) {
  if (needle.empty() || text.find(needle) == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text.compare(i, needle.size(), needle) == 0 && !continues_name(text, i + needle.size())) {
      out += '~';
      i += needle.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

const std::string& home_needle() {
  static const std::string needle = [] {
    const char* home = std::getenv("HOME");
    std::string value = home ? home : "";
    while (!value.empty() && (value.back() == '/' || value.back() == '\\')) value.pop_back();
    return value.size() > 2 ? value : std::string();
  }();
  return needle;
}

std::string mask_home_folder(std::string_view text) { return mask_with_needle(text, home_needle()); }

SweepReport sweep_logs(const std::filesystem::path& log_dir, std::chrono::sys_seconds run_start) {
  SweepReport report;
  if (log_dir.empty()) return report;
  if (const auto marker = files::read_file_text(log_dir / std::string(kEpochMarker)); marker && marker_says_swept(*marker)) {
    return report;
  }
  report.ran = true;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(log_dir, ec)) {
    const auto name = entry.path().filename().string();
    std::uint64_t size = 0;
    if (name.size() < 4 || !name.ends_with(".log") || !owned_regular_file(entry.path(), size)) continue;
    if (name == kMainLogFile) {
      const auto text = files::read_file_text(entry.path());
      if (!text) continue;
      const auto kept = kept_lines(valid_utf8(*text), run_start);
      if (files::write_private_file(entry.path(), kept)) report.bytes += size > kept.size() ? size - kept.size() : 0;
    } else if (::unlink(entry.path().c_str()) == 0) {
      report.bytes += size;
      report.files += 1;
    }
  }
  if (files::make_private_folder(log_dir)) files::write_private_file(log_dir / std::string(kEpochMarker), "1");
  VIRETH_INFO(kSweepTarget, "Log privacy: removed older builds' log lines ({} files, {} KB)", report.files,
              report.bytes / 1024);
  return report;
}

void sweep_log_privacy(const platform::Paths& paths, std::chrono::sys_seconds cut_off) {
  (void)sweep_logs(log_folder(paths), cut_off);
}

bool is_legacy_log_name(std::string_view name) {
  return name == "velto.log" || (name.size() >= 11 && name.starts_with("velto_") && name.ends_with(".log"));
}

std::uint64_t remove_legacy_log_files(const std::filesystem::path& log_dir) {
  std::uint64_t removed = 0;
  if (log_dir.empty()) return removed;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(log_dir, ec)) {
    const auto name = entry.path().filename().string();
    std::uint64_t size = 0;
    if (!is_legacy_log_name(name) || valid_utf8(name) != name || !owned_regular_file(entry.path(), size)) continue;
    if (::unlink(entry.path().c_str()) == 0) ++removed;
  }
  return removed;
}

void remove_legacy_logs(const platform::Paths& paths) {
  if (const auto removed = remove_legacy_log_files(log_folder(paths)); removed > 0) {
    VIRETH_INFO(kSweepTarget, "Removed {} old log files from before the rename", removed);
  }
}

LogFolderMove move_log_folder(const std::filesystem::path& from, const std::filesystem::path& to) {
  LogFolderMove report;
  std::error_code ec;
  if (from.empty() || to.empty() || !std::filesystem::is_directory(std::filesystem::symlink_status(from, ec)) ||
      std::filesystem::equivalent(from, to, ec))
    return report;
  if (!files::make_private_folder(to)) return report;
  std::vector<std::filesystem::path> entries;
  for (const auto& entry : std::filesystem::directory_iterator(from, ec)) entries.push_back(entry.path());
  std::sort(entries.begin(), entries.end());
  for (const auto& source : entries) {
    const auto name = source.filename();
    const auto target = to / name;
    std::uint64_t size = 0;
    std::error_code step;
    const bool taken = std::filesystem::exists(std::filesystem::symlink_status(target, step));
    bool moved = false;
    if (!taken && owned_regular_file(source, size)) {
      if (::rename(source.c_str(), target.c_str()) == 0) {
        moved = true;
      } else if (errno == EXDEV && std::filesystem::copy_file(source, target, step)) {
        if (std::filesystem::remove(source, step)) moved = true;
        else std::filesystem::remove(target, step);  // one copy stays, in the old place
      }
    }
    if (moved) {
      ::chmod(target.c_str(), 0600);  // private, as the logs made here are
      ++report.moved;
    } else {
      report.kept.push_back(name.string());
    }
  }
  if (report.kept.empty()) std::filesystem::remove(from, ec);
  return report;
}

LogFolderMove move_earlier_logs(const platform::Paths& paths) {
  const auto from = settings::earlier_log_dir(paths);
  const auto to = settings::app_log_dir(paths);
  if (!from || !to) return {};
  return move_log_folder(*from, *to);
}

}  // namespace vireth::log_privacy
