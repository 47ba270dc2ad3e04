// The verified update package kept on disk, so that a restart does not download it again: the
// folder "update-download" with "update.bin" (the package) and "saved.json" (its version,
// length and SHA-256 digest), each written under ".part" first and then renamed.
//
// Thread rules: only the update thread writes the folder; start-up tidies it before that
// thread exists.
#pragma once

#include <cstdint>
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

// The kept package of `version`, when its record names that version, its bytes have the
// recorded length and digest, and `verify` accepts them. A folder with a record of `version`
// whose package fails any of these is deleted (logged at info); a record of another version is
// left alone.
std::optional<std::string> take_kept_download(const std::filesystem::path& download_folder, std::string_view version,
                                              const std::function<bool(std::string_view bytes)>& verify);

// Replaces the folder's content with `bytes` of `version`; a failure is logged at info and only
// costs the reuse after a restart.
void keep_download(const std::filesystem::path& download_folder, std::string_view version, std::string_view bytes);

}  // namespace vireth::auto_update
