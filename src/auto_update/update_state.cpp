// Restoring the update state at start.
#include "auto_update/update_state.h"

#include <array>
#include <set>
#include <vector>

#include "auto_update/version_compare.h"
#include "logging/log.h"
#include "private_files/private_files.h"

namespace vireth::auto_update {
namespace {

constexpr std::array<wire::FieldSpec<Relaunch>, 3> kRelaunchFields{
    wire::field<&Relaunch::version>("version", wire::Absent::required),
    wire::field<&Relaunch::notes>("notes", wire::Absent::required),
    wire::field<&Relaunch::hidden>("hidden", wire::Absent::required),
};

wire::Status read_len(const wire::Json& j, SavedRecord& r) {
  if (!j.is_number_unsigned()) return std::unexpected(std::string("len is not an unsigned number"));
  r.len = j.get<std::uint64_t>();
  return {};
}

constexpr std::array<wire::FieldSpec<SavedRecord>, 3> kSavedFields{
    wire::field<&SavedRecord::version>("version", wire::Absent::required),
    wire::field<&SavedRecord::sha256>("sha256", wire::Absent::required),
    wire::FieldSpec<SavedRecord>{"len", wire::Absent::required, &read_len, nullptr},
};

// The JSON value of `text`, refusing trailing content and keys given twice in one object.
std::optional<wire::Json> parse_strict(std::string_view text) {
  std::vector<std::set<std::string>> keys;
  bool duplicate = false;
  auto watch = [&](int, wire::Json::parse_event_t event, wire::Json& parsed) {
    switch (event) {
      case wire::Json::parse_event_t::object_start: keys.emplace_back(); break;
      case wire::Json::parse_event_t::object_end: keys.pop_back(); break;
      case wire::Json::parse_event_t::key:
        if (!keys.empty() && !keys.back().insert(parsed.get<std::string>()).second) duplicate = true;
        break;
      default: break;
    }
    return true;
  };
  auto value = wire::Json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
  if (value.is_discarded() || duplicate) return std::nullopt;
  return value;
}

// Removes `folder` with everything in it; errors are ignored.
void remove_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

bool present(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found && !ec;
}

}  // namespace

std::optional<Relaunch> parse_relaunch(std::string_view text) {
  const auto value = parse_strict(text);
  if (!value || !(value->is_object() || (value->is_array() && value->size() == 3))) return std::nullopt;
  auto record = wire::read_record(*value, "Relaunch", kRelaunchFields, Relaunch{});
  if (!record) return std::nullopt;
  return *record;
}

std::optional<SavedRecord> read_saved_record(const std::filesystem::path& download_folder) {
  const auto text = files::read_file_text(download_folder / std::string(kSavedRecordFile));
  if (!text) return std::nullopt;
  const auto value = parse_strict(*text);
  if (!value) return std::nullopt;
  auto record = wire::read_record(*value, "SavedRecord", kSavedFields, SavedRecord{});
  if (!record) return std::nullopt;
  return *record;
}

RestoredUpdateState restore_update_state(settings::SettingsStore& store,
                                         const std::optional<std::filesystem::path>& data_dir,
                                         std::string_view running_version) {
  RestoredUpdateState restored;
  std::optional<Relaunch> relaunch;
  if (data_dir) {
    const auto file = *data_dir / std::string(kRelaunchFile);
    if (const auto text = files::read_file_text(file)) {
      std::error_code ec;
      std::filesystem::remove(file, ec);  // used at most once, whatever it holds
      relaunch = parse_relaunch(*text);
    }
  }

  if (auto settings = store.get_settings()) {
    if (settings->last_run_version && is_newer_version(running_version, *settings->last_run_version) == Newer::yes) {
      const bool for_this_version = relaunch && relaunch->version == running_version;
      restored.state.note = UpdatedNote{std::string(running_version), for_this_version ? relaunch->notes : ""};
      restored.state.updated = true;
      VIRETH_INFO(kAutoUpdateTarget, "Auto update: this start runs {} (updated)", running_version);
    }
    if (settings->last_run_version != running_version) {
      settings->last_run_version = std::string(running_version);
      (void)store.write_settings(std::move(*settings));  // the store logs its own failures
    }
  }

  if (data_dir) {
    const auto folder = *data_dir / std::string(kDownloadFolder);
    if (const auto saved = read_saved_record(folder)) {
      if (is_newer_version(saved->version, running_version) != Newer::yes) remove_folder(folder);
    } else if (present(folder / std::string(kDownloadFile)) || present(folder / (std::string(kDownloadFile) + ".part"))) {
      remove_folder(folder);
    }
  }

  restored.hidden_after_update = relaunch && relaunch->version == running_version && relaunch->hidden;
  return restored;
}

}  // namespace vireth::auto_update
