// The home-folder mask and the log sweep.
#include "log_privacy/log_privacy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <optional>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "logging/log.h"
#include "private_files/private_files.h"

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

// The moment of a "[%Y-%m-%d][%H:%M:%S]" stamp at the start of a line, if it has one.
std::optional<std::chrono::sys_seconds> line_stamp(std::string_view line) {
  if (line.size() < 22 || line[0] != '[' || line[11] != ']' || line[12] != '[' || line[21] != ']') return std::nullopt;
  int y, mo, d, h, mi, s;
  if (!digits(line, 1, 4, y) || line[5] != '-' || !digits(line, 6, 2, mo) || line[8] != '-' || !digits(line, 9, 2, d) ||
      !digits(line, 13, 2, h) || line[15] != ':' || !digits(line, 16, 2, mi) || line[18] != ':' ||
      !digits(line, 19, 2, s)) {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year(y), std::chrono::month(static_cast<unsigned>(mo)),
                                         std::chrono::day(static_cast<unsigned>(d))};
  if (!date.ok() || h > 23 || mi > 59 || s > 60) return std::nullopt;
  return std::chrono::sys_days(date) + std::chrono::hours(h) + std::chrono::minutes(mi) + std::chrono::seconds(s);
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
  if (const auto marker = files::read_file_text(log_dir / std::string(kEpochMarker))) {
    const auto first = marker->find_first_not_of(" \t\r\n");
    const auto last = marker->find_last_not_of(" \t\r\n");
    if (first != std::string::npos) {
      const auto digits_only = marker->substr(first, last - first + 1);
      const bool whole = !digits_only.empty() && digits_only.find_first_not_of("0123456789") == std::string::npos;
      if (whole && digits_only.find_first_not_of('0') != std::string::npos) return report;
    }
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
  VIRETH_INFO(kLogTarget, "Log privacy: removed older builds' log lines ({} files, {} KB)", report.files,
              report.bytes / 1024);
  return report;
}

}  // namespace vireth::log_privacy
