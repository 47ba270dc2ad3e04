// The verified update package kept on disk, so that a restart does not download it again: the
// folder "update-download" with "update.bin" (the package) and "saved.json" (its version,
// length and SHA-256 digest), each written under ".part" first and then renamed.
//
// Thread rules: only the update thread writes the folder; start-up tidies it before that
// thread exists.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vireth::auto_update {

inline constexpr std::string_view kDownloadFolder = "update-download";
inline constexpr std::string_view kDownloadFile = "update.bin";
inline constexpr std::string_view kSavedRecordFile = "saved.json";

// The kept download's record ("saved.json").
struct SavedRecord {
  std::string version;
  std::string sha256;
  std::uint64_t len = 0;
};

// "saved.json" in `download_folder`: an object with the three keys (any order, others skipped,
// a key given twice refused) or an array of the three values in order, then only white space.
// None when it is missing or does not read that way.
std::optional<SavedRecord> read_saved_record(const std::filesystem::path& download_folder);

// Deletes the folder with everything in it; errors are ignored.
void remove_kept_download(const std::filesystem::path& download_folder);

// The kept package of `version` (the file "update.bin"), when its record names that version, the
// file has the recorded length and digest, and `verify` accepts it. A folder with a record of
// `version` whose package fails any of these is deleted (logged at info); a record of another
// version is left alone.
std::optional<std::filesystem::path> take_kept_download(const std::filesystem::path& download_folder,
                                                        std::string_view version,
                                                        const std::function<bool(const std::filesystem::path&)>& verify);

// Empties the folder for a new download: the file the download is written into
// ("update.bin.part"), or why the folder cannot be made.
std::expected<std::filesystem::path, std::string> start_download(const std::filesystem::path& download_folder);

// Keeps the finished download of `version` ("update.bin.part" in the folder) as the package with
// its record: the package's path. A failure is logged at info and only costs the reuse after a
// restart (the package is then the file as downloaded).
std::filesystem::path keep_download(const std::filesystem::path& download_folder, std::string_view version);

}  // namespace vireth::auto_update
