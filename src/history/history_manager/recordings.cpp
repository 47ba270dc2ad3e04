// The recordings folder as the History page sees it.
#include "history/history_manager/recordings.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "core/logging/log.h"
#include "history/history_manager/log_target.h"
#include "text/utf8_chars.h"

namespace vireth::history {
namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

constexpr std::string_view kRecordingsSource = "src/history/history_manager/recordings.h";

commands::TypeExpr u(commands::Primitive p) { return commands::primitive(p); }

}  // namespace

Result<std::filesystem::path> confined_recording_path(const std::filesystem::path& recordings, std::string_view name) {
  const auto refused = [&] { return std::unexpected("Invalid file name: " + std::string(name)); };
  if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
    return refused();
  }
  auto path = recordings / std::string(name);
  std::error_code ec;
  if (std::filesystem::is_symlink(path, ec)) {
    const auto target = std::filesystem::weakly_canonical(path, ec);
    const auto folder = std::filesystem::weakly_canonical(recordings, ec);
    if (ec || target.parent_path() != folder) return refused();
  }
  return path;
}

Result<std::string> audio_file_path(const std::filesystem::path& recordings, std::string_view name) {
  auto path = confined_recording_path(recordings, name);
  if (!path) return std::unexpected(path.error());
  auto text = path->string();
  if (!text::is_valid_utf8(text)) return std::unexpected(std::string("Invalid file path"));
  return text;
}

Result<std::vector<std::string>> existing_audio_files(const std::filesystem::path& recordings,
                                                      const std::vector<std::string>& names) {
  if (names.size() > kMaxNamesPerCall) {
    return std::unexpected("Too many file names: " + std::to_string(names.size()) + " (max " +
                           std::to_string(kMaxNamesPerCall) + ")");
  }
  std::vector<std::string> existing;
  for (const auto& name : names) {
    auto path = confined_recording_path(recordings, name);
    if (!path) return std::unexpected(path.error());
    std::error_code ec;
    if (std::filesystem::exists(*path, ec)) existing.push_back(name);
  }
  return existing;
}

Json to_json(const StoredRecordingLength& length) {
  Json j;
  j["id"] = length.id;
  j["duration_ms"] = length.duration_ms;
  return j;
}

Result<std::vector<StoredRecordingLength>> stored_recording_lengths(const std::filesystem::path& db_path,
                                                                    const std::vector<std::int64_t>& ids) {
  if (ids.size() > kMaxNamesPerCall) {
    return std::unexpected("Too many ids: " + std::to_string(ids.size()) + " (max " + std::to_string(kMaxNamesPerCall) +
                           ")");
  }
  auto db = open_connection(db_path);
  if (!db) return std::unexpected(db.error());
  auto stmt = Statement::prepare(db->get(),
                                 "SELECT duration_ms FROM dictation_stats_log\n"
                                 "             WHERE history_entry_id = ?1 AND duration_ms IS NOT NULL");
  if (!stmt) return std::unexpected(stmt.error());
  std::vector<StoredRecordingLength> lengths;
  for (const auto id : ids) {
    if (auto bound = stmt->bind({id}); !bound) return std::unexpected(bound.error());
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) continue;
    auto duration = stmt->integer("duration_ms");
    if (!duration) return std::unexpected(duration.error());
    lengths.push_back({id, *duration});
  }
  return lengths;
}

Json to_json(const RecordingsFootprint& f) {
  Json j;
  j["total_bytes"] = f.total_bytes;
  j["file_count"] = f.file_count;
  j["bytes_last_30_days"] = f.bytes_last_30_days;
  return j;
}

Result<RecordingsFootprint> recordings_footprint(const std::filesystem::path& recordings, std::int64_t now) {
  RecordingsFootprint footprint;
  std::error_code ec;
  std::filesystem::directory_iterator it(recordings, ec);
  if (ec == std::errc::no_such_file_or_directory) return footprint;
  if (ec) return std::unexpected("Failed to read recordings directory: " + ec.message());
  const std::int64_t cutoff = now - 2592000;
  for (auto i = std::filesystem::begin(it); i != std::filesystem::end(it); i.increment(ec)) {
    if (ec) break;
    const auto name = i->path().filename().string();
    struct stat st{};
    if (lstat(i->path().c_str(), &st) != 0) {
      VIRETH_WARN(kCommandsLogTarget, "recordings_footprint: skipping {}, metadata unreadable: {}", log::escaped(name),
                  std::strerror(errno));
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      VIRETH_DEBUG(kCommandsLogTarget,
                   "recordings_footprint: excluding subdirectory {} -- retention cannot reach it, so its bytes are not "
                   "what this figure describes",
                   log::escaped(name));
      continue;
    }
    if (!S_ISREG(st.st_mode)) continue;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    footprint.total_bytes = saturating_add(footprint.total_bytes, size);
    footprint.file_count = saturating_add(footprint.file_count, 1);
    if (st.st_mtim.tv_sec >= cutoff) footprint.bytes_last_30_days = saturating_add(footprint.bytes_last_30_days, size);
  }
  return footprint;
}

commands::TypeExpr describe_stored_recording_length(commands::TypeMap& map) {
  return describe_record(map, "StoredRecordingLength", " One History entry's stored recording length, in milliseconds.",
                         kRecordingsSource, [](commands::TypeMap&) {
                           return std::vector<commands::FieldEntry>{record_field("id", u(commands::Primitive::I64)),
                                                                    record_field("duration_ms", u(commands::Primitive::I64))};
                         });
}

commands::TypeExpr describe_recordings_footprint(commands::TypeMap& map) {
  return describe_record(
      map, "RecordingsFootprint", " How much disk the recordings Vireth manages are using, and how fast that is\n growing.",
      kRecordingsSource, [](commands::TypeMap&) {
        return std::vector<commands::FieldEntry>{
            record_field("total_bytes", u(commands::Primitive::U64)), record_field("file_count", u(commands::Primitive::U64)),
            record_field("bytes_last_30_days", u(commands::Primitive::U64),
                         " Bytes written in the last 30 days. A MEASURED growth rate, taken from\n"
                         " real file mtimes -- never a per-file average multiplied out.")};
      });
}

}  // namespace vireth::history
