// What a previous run's self-update left behind, picked up at every normal start: the relaunch
// record "update-relaunch.json" (read once and removed), the note on what is new after an update,
// the running version recorded in the settings, and a kept download in "update-download" that is
// no longer of use.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "json_wire/wire.h"
#include "settings/store.h"

namespace vireth::auto_update {

inline constexpr std::string_view kAutoUpdateTarget = "vireth_app_lib::auto_update";
inline constexpr std::string_view kRelaunchFile = "update-relaunch.json";
inline constexpr std::string_view kDownloadFolder = "update-download";
inline constexpr std::string_view kDownloadFile = "update.bin";
inline constexpr std::string_view kSavedRecordFile = "saved.json";

// The record the self-update writes before it relaunches into a new version.
struct Relaunch {
  std::string version;
  std::string notes;   // the release notes (Markdown)
  bool hidden = false;  // no main window was shown when it relaunched
  bool operator==(const Relaunch&) const = default;
};

// The note on what is new, shown once after an update.
struct UpdatedNote {
  std::string version;
  std::string notes;
  bool operator==(const UpdatedNote&) const = default;
};

// The kept download's record ("saved.json").
struct SavedRecord {
  std::string version;
  std::string sha256;
  std::uint64_t len = 0;
};

// The self-update service's shared state as start-up makes it: `updated` is true exactly when a
// note was made. Set-up registers it as shared state (an earlier registration wins).
struct AutoUpdateState {
  std::optional<UpdatedNote> note;
  bool updated = false;
};

struct RestoredUpdateState {
  AutoUpdateState state;
  bool hidden_after_update = false;
};

// A relaunch record from its text: an object with the three keys (any order, others skipped, a
// key given twice refused) or an array of the three values in order, then only white space.
std::optional<Relaunch> parse_relaunch(std::string_view text);

// "saved.json" in `download_folder`; none when it is missing or does not read.
std::optional<SavedRecord> read_saved_record(const std::filesystem::path& download_folder);

// Never fails. `data_dir` is the application data folder (none: the relaunch record and the kept
// download are left alone); `running_version` the application's own version.
RestoredUpdateState restore_update_state(settings::SettingsStore& store,
                                         const std::optional<std::filesystem::path>& data_dir,
                                         std::string_view running_version);

}  // namespace vireth::auto_update
