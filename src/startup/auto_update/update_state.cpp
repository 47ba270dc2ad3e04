// Restoring the update state at start, and the relaunch record.
#include "startup/auto_update/update_state.h"

#include <array>

#include "core/json_wire/wire.h"
#include "startup/auto_update/kept_download.h"
#include "startup/auto_update/strict_json.h"
#include "startup/updater/version_compare.h"
#include "core/logging/log.h"
#include "core/private_files/private_files.h"

namespace vireth::auto_update {
namespace fs = std::filesystem;
namespace {

constexpr std::array<wire::FieldSpec<Relaunch>, 3> kRelaunchFields{
    wire::field<&Relaunch::version>("version", wire::Absent::required),
    wire::field<&Relaunch::notes>("notes", wire::Absent::required),
    wire::field<&Relaunch::hidden>("hidden", wire::Absent::required),
};

bool present(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

}  // namespace

std::optional<Relaunch> parse_relaunch(std::string_view text) {
  const auto value = parse_strict(text);
  if (!value || !(value->is_object() || (value->is_array() && value->size() == 3))) return std::nullopt;
  auto record = wire::read_record(*value, "Relaunch", kRelaunchFields, Relaunch{});
  if (!record) return std::nullopt;
  return *record;
}

void write_relaunch_record(const std::optional<fs::path>& data_dir, std::string_view version, std::string_view notes,
                           const std::function<std::optional<bool>()>& main_window_visible) {
  if (!data_dir) return;
  const auto visible = main_window_visible ? main_window_visible() : std::nullopt;
  wire::OrderedJson record;
  record["version"] = version;
  record["notes"] = notes;
  record["hidden"] = visible != true;
  (void)files::write_private_file_atomically(*data_dir / std::string(kRelaunchFile), wire::json_text(record));
}

void remove_relaunch_record(const std::optional<fs::path>& data_dir) {
  if (!data_dir) return;
  std::error_code ec;
  fs::remove(*data_dir / std::string(kRelaunchFile), ec);
}

LaunchState on_launch(settings::SettingsStore& store, const std::optional<fs::path>& data_dir,
                      std::string_view running_version) {
  std::optional<Relaunch> relaunch;
  if (data_dir) {
    const auto file = *data_dir / std::string(kRelaunchFile);
    if (const auto text = files::read_file_text(file)) {
      std::error_code ec;
      fs::remove(file, ec);  // used at most once, whatever it holds
      relaunch = parse_relaunch(*text);
    }
  }

  std::optional<UpdatedNote> note;
  if (auto settings = store.get_settings()) {
    if (settings->last_run_version && version_is_newer(running_version, *settings->last_run_version) == Newer::yes) {
      const bool for_this_version = relaunch && relaunch->version == running_version;
      note = UpdatedNote{std::string(running_version), for_this_version ? relaunch->notes : ""};
      VIRETH_INFO(kAutoUpdateTarget, "Auto update: this start runs {} (updated)", running_version);
    }
    // The store logs its own failures.
    (void)store.update_settings([&](settings::AppSettings& s) {
      if (s.last_run_version == running_version) return false;
      s.last_run_version = std::string(running_version);
      return true;
    });
  }

  if (data_dir) {
    const auto folder = *data_dir / std::string(kDownloadFolder);
    if (const auto saved = read_saved_record(folder)) {
      if (version_is_newer(saved->version, running_version) != Newer::yes) remove_kept_download(folder);
    } else if (present(folder / std::string(kDownloadFile)) || present(folder / (std::string(kDownloadFile) + ".part"))) {
      remove_kept_download(folder);
    }
  }

  LaunchState launch;
  const bool warming = note.has_value();
  launch.shared = std::make_shared<AutoUpdateShared>(std::move(note), warming);
  launch.hidden_after_update = relaunch && relaunch->version == running_version && relaunch->hidden;
  return launch;
}

}  // namespace vireth::auto_update
