// The update commands of Settings > About: the status, a check now, the note on what is new, the
// notes kept for the next start, the warming flag, and "Update now" (check, download with
// progress, install).
//
// Services they declare: auto_update::AutoUpdateShared ("autoUpdate", absent in a run without
// the self-update's state), UpdateAccess ("updateAccess"), settings::SettingsStore ("store"),
// events::EventBus ("events") and runtime::Runtime ("runtime").
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>

#include "core/bridge/dispatcher.h"
#include "startup/updater/updater.h"

namespace vireth::commands {

inline constexpr std::string_view kCheckForUpdatesEvent = "check-for-updates";
inline constexpr std::string_view kManualProgressEvent = "manual-update-progress";

// What the commands reach of the application besides the shared state. Filled by
// `update_access` in src/shell/program/update_start.cpp.
struct UpdateAccess {
  std::optional<std::filesystem::path> data_dir;
  std::function<std::optional<bool>()> main_window_visible = [] { return std::nullopt; };
  std::function<std::expected<shell_plugins::updater::Updater, shell_plugins::updater::UpdaterError>()> build_updater;
  // Told the installed program's path once "Update now" has installed an update (the restart
  // that follows runs it rather than the running program's own file).
  std::function<void(const std::filesystem::path&)> installed;
};

std::span<const CommandRow> update_command_rows();

}  // namespace vireth::commands
