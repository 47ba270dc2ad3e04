// What a previous run's self-update left behind, picked up at every normal start (`on_launch`):
// the relaunch record "update-relaunch.json" (read once and removed), the note on what is new
// after an update, the running version recorded in the settings, and a kept download in
// "update-download" that is no longer of use. Also the writing of the relaunch record before an
// installation.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "startup/auto_update/shared.h"
#include "core/settings/store.h"

namespace vireth::auto_update {

inline constexpr std::string_view kRelaunchFile = "update-relaunch.json";

// The record the self-update writes before it relaunches into a new version.
struct Relaunch {
  std::string version;
  std::string notes;   // the release notes (Markdown)
  bool hidden = false;  // no main window was shown when it relaunched
  bool operator==(const Relaunch&) const = default;
};

// A relaunch record from its text: an object with the three keys (any order, others skipped, a
// key given twice refused) or an array of the three values in order, then only white space.
std::optional<Relaunch> parse_relaunch(std::string_view text);

// Writes "update-relaunch.json" in `data_dir` (none: nothing is written); hidden is true unless
// `main_window_visible` answers yes. A failed write is ignored.
void write_relaunch_record(const std::optional<std::filesystem::path>& data_dir, std::string_view version,
                           std::string_view notes, const std::function<std::optional<bool>()>& main_window_visible);
// Deletes "update-relaunch.json"; errors are ignored.
void remove_relaunch_record(const std::optional<std::filesystem::path>& data_dir);

struct LaunchState {
  std::shared_ptr<AutoUpdateShared> shared;  // warming exactly when a note was made
  bool hidden_after_update = false;
};

// Never fails. `data_dir` is the application data folder (none: the relaunch record and the kept
// download are left alone); `running_version` the application's own version. The set-up
// registers the shared state (an earlier registration wins).
LaunchState on_launch(settings::SettingsStore& store, const std::optional<std::filesystem::path>& data_dir,
                      std::string_view running_version);

}  // namespace vireth::auto_update
