// The settings store: file handling, the read sequence with its migrations, and writes.
#include "core/settings/store.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "core/logging/log.h"
#include "core/private_files/private_files.h"
#include "core/settings/backup.h"
#include "core/settings/english.h"
#include "core/settings/usable_numbers.h"
#include "core/settings/log_target.h"
#include "core/settings/migrations.h"

namespace vireth::settings {

SettingsStore::SettingsStore(StoreContext context)
    : context_(std::move(context)), file_(context_.data_dir / std::string(kStoreFileName)) {}

bool SettingsStore::persisting() const {
  std::lock_guard lock(mutex_);
  return persisting_;
}

namespace {

// A model of the local editor that the user installed into the editor's store (data folder /
// "ollama" / "models", where its manifest is manifests/registry.ollama.ai/library/<name>/<tag>).
InstalledEditorModel installed_editor_model(const std::filesystem::path& data_dir) {
  return [data_dir](std::string_view model) {
    const auto colon = model.find(':');
    const std::string name(model.substr(0, colon)), tag(colon == std::string_view::npos ? "latest" : model.substr(colon + 1));
    const auto plain = [](const std::string& part) {
      return !part.empty() && part.front() != '.' && std::all_of(part.begin(), part.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
      });
    };
    if (!plain(name) || !plain(tag)) return false;
    std::error_code ec;
    return std::filesystem::is_regular_file(
        data_dir / "ollama" / "models" / "manifests" / "registry.ollama.ai" / "library" / name / tag, ec);
  };
}

// Stores nested deeper than this are refused unread: copying and writing a JSON value recurses
// once per level, and the record itself nests a handful of levels.
constexpr std::size_t kMaxStoreDepth = 64;

}  // namespace

bool SettingsStore::editor_model_in_store(std::string_view model) const {
  return installed_editor_model(context_.data_dir)(model);
}

wire::Status SettingsStore::open_failed(std::string_view reason) const {
  VIRETH_ERROR(kLogTarget, "Cannot read the settings store {}: {}", file_.string(), reason);
  return std::unexpected(std::string(kStoreOpenError));
}

wire::Status SettingsStore::open_locked() {
  if (opened_) return {};
  content_ = wire::Json::object();
  std::error_code ec;
  if (std::filesystem::exists(file_, ec)) {
    if (!std::filesystem::is_regular_file(file_, ec)) return open_failed("it is not a regular file");
    std::ifstream in(file_, std::ios::binary);
    if (!in) return open_failed(std::strerror(errno));
    std::stringstream text;
    text << in.rdbuf();
    if (in.bad()) return open_failed(std::strerror(errno));
    const std::string bytes = text.str();
    if (wire::nests_deeper_than(bytes, kMaxStoreDepth)) {
      parse_error_ = "the store file nests deeper than " + std::to_string(kMaxStoreDepth) + " levels";
    } else if (auto parsed = wire::Json::parse(bytes, nullptr, false); parsed.is_discarded()) {
      parse_error_ = "the store file is not valid JSON";
    } else if (!parsed.is_object()) {
      parse_error_ = wire::invalid_type(parsed, "a map");
    } else {
      content_ = std::move(parsed);
    }
  } else if (ec) {
    return open_failed(ec.message());
  }
  opened_ = true;
  // A run that ended while writing the store leaves its temporary copy behind.
  if (const auto target = write_target()) {
    if (auto removed = files::remove_unfinished_copies(*target); !removed)
      VIRETH_WARN(kLogTarget, "Could not remove an unfinished copy of the settings store: {}", removed.error());
    else if (*removed > 0)
      VIRETH_INFO(kLogTarget, "Removed {} unfinished copies of the settings store", *removed);
  }
  // Copies from earlier runs may still hold API keys, and more of them than are kept.
  for (const auto& problem : tidy_settings_backups(file_))
    VIRETH_WARN(kLogTarget, "Could not tidy the copies of the settings store: {}", problem);
  return {};
}

wire::Result<std::filesystem::path> SettingsStore::write_target() const {
  std::error_code ec;
  if (!std::filesystem::is_symlink(file_, ec)) return file_;
  auto target = std::filesystem::canonical(file_, ec);
  if (ec) {
    return std::unexpected(file_.string() + " is a link whose target cannot be reached (" + ec.message() +
                           "); not replacing it");
  }
  return target;
}

wire::Status SettingsStore::persist_locked() {
  if (!persisting_) return {};
  const auto text = content_.dump(2, ' ', false, wire::Json::error_handler_t::replace) + "\n";
  // A store that is a link to a file elsewhere stays a link: its target is replaced.
  auto target = write_target();
  auto written = target ? files::write_private_file_atomically(*target, text) : wire::Status(std::unexpected(target.error()));
  if (!written) VIRETH_ERROR(kLogTarget, "Failed to write the settings store: {}", written.error());
  return written;
}

wire::Status SettingsStore::set_locked(const AppSettings& settings) {
  // A record that could not be written is not kept either: what the store answers stays what
  // the file holds.
  const auto key = std::string(kStoreKey);
  std::optional<wire::Json> previous;
  if (content_.contains(key)) previous = content_[key];
  content_[key] = encode_stored(settings);
  auto written = persist_locked();
  if (!written) {
    if (previous) content_[key] = std::move(*previous);
    else content_.erase(key);
  }
  return written;
}

bool SettingsStore::keep_copy(std::string_view kept_message, std::string_view failure_message) {
  const auto copied = backup_settings_store(file_, context_.time_stamp ? context_.time_stamp() : backup_time_stamp());
  if (!copied) {
    VIRETH_ERROR(kLogTarget, "{}", fmt::format(fmt::runtime(failure_message), copied.error()));
    return false;
  }
  if (*copied) VIRETH_WARN(kLogTarget, "{}", fmt::format(fmt::runtime(kept_message), (*copied)->string()));
  for (const auto& problem : prune_settings_backups(file_))
    VIRETH_WARN(kLogTarget, "Could not remove an old copy of the settings store: {}", problem);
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
      // A number too large for its field, or beyond the bound of a duration or count, reads as
      // that field's default; the rest is kept.
      const auto defaults = [] { return AppSettings{}; };
      auto out_of_range = replace_non_finite_fields(settings, defaults);
      for (const auto key : replace_out_of_bounds_fields(settings, defaults)) out_of_range.push_back(key);
      for (const auto key : out_of_range)
        VIRETH_WARN(kLogTarget, "Setting `{}` holds a number out of range; it reads as its default", key);
      if (ai_editor_cleanup_due(settings, installed_editor_model(context_.data_dir))) {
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
      bool changed =
          apply_settings_migrations(settings, raw, context_.decode_threads, context_.system.binding_chords) ||
          !out_of_range.empty();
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

  bool repaired = ensure_local_ai_editor(settings, installed_editor_model(context_.data_dir));
  repaired |= upgrade_untouched_clean_prompt(settings.post_process_prompts);
  repaired |= ensure_builtin_modes(settings);
  if (migrate_legacy_history_limit(settings) || repaired) set_locked(settings);

  set_english_dictation(is_english_dictation(settings));
  return settings;
}

wire::Status SettingsStore::write_locked(AppSettings settings) {
  if (auto opened = open_locked(); !opened) return opened;
  // JSON cannot hold a non-finite number, and a duration or count beyond its bound is no value a
  // user means: such a field keeps the value it has in the store.
  const auto previous = [&] {
    const auto key = std::string(kStoreKey);
    auto stored = content_.contains(key) ? decode_app_settings(content_[key], context_.system)
                                         : wire::Result<AppSettings>(std::unexpected(std::string()));
    return stored ? *stored : get_default_settings(context_.system);
  };
  for (const auto key : replace_non_finite_fields(settings, previous))
    VIRETH_WARN(kLogTarget, "Setting `{}` is not a finite number; keeping its stored value", key);
  for (const auto key : replace_out_of_bounds_fields(settings, previous))
    VIRETH_WARN(kLogTarget, "Setting `{}` is beyond its bound; keeping its stored value", key);
  auto written = set_locked(settings);
  if (written) set_english_dictation(is_english_dictation(settings));
  return written;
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
