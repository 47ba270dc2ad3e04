// The settings store: file handling, the read sequence with its migrations, and writes.
#include "settings/store.h"

#include <fstream>
#include <sstream>

#include "logging/log.h"
#include "private_files/private_files.h"
#include "settings/backup.h"
#include "settings/english.h"
#include "settings/log_target.h"
#include "settings/migrations.h"

namespace vireth::settings {

SettingsStore::SettingsStore(StoreContext context)
    : context_(std::move(context)), file_(context_.data_dir / std::string(kStoreFileName)) {}

bool SettingsStore::persisting() const {
  std::lock_guard lock(mutex_);
  return persisting_;
}

wire::Status SettingsStore::open_locked() {
  if (opened_) return {};
  content_ = wire::Json::object();
  std::error_code ec;
  if (std::filesystem::exists(file_, ec)) {
    if (!std::filesystem::is_regular_file(file_, ec)) return std::unexpected(std::string(kStoreOpenError));
    std::ifstream in(file_, std::ios::binary);
    if (!in) return std::unexpected(std::string(kStoreOpenError));
    std::stringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::unexpected(std::string(kStoreOpenError));
    auto parsed = wire::Json::parse(text.str(), nullptr, false);
    if (parsed.is_discarded()) {
      parse_error_ = "the store file is not valid JSON";
    } else if (!parsed.is_object()) {
      parse_error_ = wire::invalid_type(parsed, "a map");
    } else {
      content_ = std::move(parsed);
    }
  } else if (ec) {
    return std::unexpected(std::string(kStoreOpenError));
  }
  opened_ = true;
  return {};
}

wire::Status SettingsStore::persist_locked() {
  if (!persisting_) return {};
  const auto text = content_.dump(2, ' ', false, wire::Json::error_handler_t::replace) + "\n";
  auto written = files::write_private_file_atomically(file_, text);
  if (!written) VIRETH_ERROR(kLogTarget, "Failed to write the settings store: {}", written.error());
  return written;
}

wire::Status SettingsStore::set_locked(const AppSettings& settings) {
  content_[std::string(kStoreKey)] = encode_stored(settings);
  return persist_locked();
}

bool SettingsStore::keep_copy(std::string_view kept_message, std::string_view failure_message) {
  const auto copied = backup_settings_store(file_, context_.time_stamp ? context_.time_stamp() : backup_time_stamp());
  if (!copied) {
    VIRETH_ERROR(kLogTarget, "{}", fmt::format(fmt::runtime(failure_message), copied.error()));
    return false;
  }
  if (*copied) VIRETH_WARN(kLogTarget, "{}", fmt::format(fmt::runtime(kept_message), (*copied)->string()));
  return true;
}

AppSettings SettingsStore::replace_unreadable_locked(const std::string& error) {
  VIRETH_WARN(kLogTarget, "Failed to parse settings: {}", error);
  if (!keep_copy("Settings store could not be read; kept a copy at {}",
                 "Failed to back up the unreadable settings store: {}")) {
    // The unreadable file is the user's only copy: leave it on disk and run on defaults.
    persisting_ = false;
  }
  parse_error_.reset();
  AppSettings defaults = get_default_settings(context_.system);
  set_locked(defaults);
  return defaults;
}

wire::Result<AppSettings> SettingsStore::read_locked(bool at_start) {
  if (auto opened = open_locked(); !opened) return std::unexpected(opened.error());

  AppSettings settings;
  const auto key = std::string(kStoreKey);
  if (parse_error_) {
    settings = replace_unreadable_locked(*parse_error_);
  } else if (!content_.contains(key)) {
    settings = get_default_settings(context_.system);
    set_locked(settings);
  } else {
    const wire::Json raw = content_[key];
    auto decoded = decode_app_settings(raw, context_.system);
    if (!decoded) {
      settings = replace_unreadable_locked(decoded.error());
    } else {
      settings = std::move(*decoded);
      if (ai_editor_cleanup_due(settings)) {
        keep_copy("Old AI editor settings are cleared (the bundled editor is always used); kept a copy of the "
                  "settings store at {}",
                  "Failed to back up the settings store before clearing: {}");
      }
      if (command_mode_change_due(settings)) {
        keep_copy("Adding the Command Mode shortcut; kept a copy of the settings store at {}",
                  "Failed to back up the settings store before adding Command Mode: {}");
      }
      if (at_start) {
        VIRETH_DEBUG(kLogTarget, "Found existing settings: schema {}, model '{}', {} bindings, {} prompts, log level {}",
                     settings.settings_schema_version, settings.selected_model, settings.bindings.size(),
                     settings.post_process_prompts.size(), debug_name(settings.log_level));
      }
      bool changed = apply_settings_migrations(settings, raw, context_.decode_threads);
      if (at_start) {
        for (const auto& [id, binding] : default_bindings()) {
          if (settings.bindings.contains(id)) continue;
          VIRETH_DEBUG(kLogTarget, "Adding missing binding: {}", id);
          settings.bindings.emplace(id, binding);
          changed = true;
        }
        if (changed) VIRETH_DEBUG(kLogTarget, "Settings updated with defaults/migrations");
      }
      if (changed) set_locked(settings);
    }
  }

  bool repaired = ensure_local_ai_editor(settings);
  repaired |= upgrade_untouched_clean_prompt(settings.post_process_prompts);
  repaired |= ensure_builtin_modes(settings);
  if (migrate_legacy_history_limit(settings) || repaired) set_locked(settings);

  set_english_dictation(is_english_dictation(settings));
  return settings;
}

wire::Status SettingsStore::write_locked(AppSettings settings) {
  if (auto opened = open_locked(); !opened) return opened;
  set_english_dictation(is_english_dictation(settings));
  return set_locked(settings);
}

wire::Result<AppSettings> SettingsStore::get_settings() {
  std::lock_guard lock(mutex_);
  return read_locked(false);
}

wire::Result<AppSettings> SettingsStore::load_settings_at_start() {
  std::lock_guard lock(mutex_);
  return read_locked(true);
}

wire::Status SettingsStore::write_settings(AppSettings settings) {
  std::lock_guard lock(mutex_);
  return write_locked(std::move(settings));
}

wire::Result<AppSettings> SettingsStore::update_settings(const std::function<bool(AppSettings&)>& change) {
  std::lock_guard lock(mutex_);
  auto settings = read_locked(false);
  if (!settings || !change(*settings)) return settings;
  if (auto written = write_locked(*settings); !written) return std::unexpected(written.error());
  return settings;
}

}  // namespace vireth::settings
