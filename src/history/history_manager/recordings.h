// The recordings folder as the History page sees it: file names from the pages confined to the
// folder, which recordings still exist, their stored lengths, and the disk they use.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "history/history_manager/records.h"
#include "history/history_manager/sql.h"

namespace vireth::history {

inline constexpr std::size_t kMaxNamesPerCall = 200;

// `name` as a file directly in `recordings`: refused when it is empty, ".", "..", holds "/",
// "\" or NUL, or is a link that resolves outside the folder.
Result<std::filesystem::path> confined_recording_path(const std::filesystem::path& recordings, std::string_view name);

// The path of a recording as text; the file need not exist.
Result<std::string> audio_file_path(const std::filesystem::path& recordings, std::string_view name);
// The names whose file exists (links followed), in the order given; at most 200 names.
Result<std::vector<std::string>> existing_audio_files(const std::filesystem::path& recordings,
                                                      const std::vector<std::string>& names);

struct StoredRecordingLength {
  std::int64_t id = 0;
  std::int64_t duration_ms = 0;
};
Json to_json(const StoredRecordingLength& length);
// The measured durations of the ids that have one, in request order; at most 200 ids.
Result<std::vector<StoredRecordingLength>> stored_recording_lengths(const std::filesystem::path& db_path,
                                                                    const std::vector<std::int64_t>& ids);

struct RecordingsFootprint {
  std::uint64_t total_bytes = 0;
  std::uint64_t file_count = 0;
  std::uint64_t bytes_last_30_days = 0;
};
Json to_json(const RecordingsFootprint& footprint);
// Regular files directly in the folder; a missing folder is empty.
Result<RecordingsFootprint> recordings_footprint(const std::filesystem::path& recordings, std::int64_t now);

commands::TypeExpr describe_stored_recording_length(commands::TypeMap& map);
commands::TypeExpr describe_recordings_footprint(commands::TypeMap& map);

}  // namespace vireth::history
