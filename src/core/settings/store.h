// The settings store: the one file "settings_store.json" whose key "settings" holds the whole
// settings record. Every read goes to the store (no cached record elsewhere), creating,
// migrating and repairing the record on the way; every write replaces the whole record.
//
// One store per file per process: it keeps the parsed file in memory after the first read.
// Thread rules: every operation may be called from any thread; the store serialises them, and
// update_settings holds the store across its read, change and write. The file is replaced
// atomically (a temporary file of its own, flush, rename), private to the user; a store file that
// is a symbolic link stays one and its target is replaced. A store nested deeper than 64 levels
// is unreadable; a non-finite number, or a duration or count beyond its bound (usable_numbers.h),
// is never written (the field keeps its stored value) and reads as the field's default.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string_view>

#include "core/settings/app_settings.h"

namespace vireth::settings {

inline constexpr std::string_view kStoreFileName = "settings_store.json";
inline constexpr std::string_view kStoreKey = "settings";
inline constexpr std::string_view kStoreOpenError = "Failed to initialize store";

struct StoreContext {
  std::filesystem::path data_dir;    // the application data folder (portable aware)
  SystemDefaults system;             // what defaults take from the running system
  std::uint32_t decode_threads = 1;  // the process's default decode thread count
  std::string (*time_stamp)() = nullptr;  // the backups' stamp; none: backup_time_stamp
};

class SettingsStore {
 public:
  explicit SettingsStore(StoreContext context);
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // Reads, creates or repairs the stored record; writes it back when anything changed.
  // Fails with "Failed to initialize store" when the file cannot be read at all.
  wire::Result<AppSettings> get_settings();
  // As get_settings, with the start-up report and the missing default bindings added.
  wire::Result<AppSettings> load_settings_at_start();
  // Stores the whole record; fails when the store cannot be opened or the file written.
  wire::Status write_settings(AppSettings settings);
  // Reads, applies `change` and, when it returns true, writes, with no other store operation in
  // between. Returns the record as changed.
  wire::Result<AppSettings> update_settings(const std::function<bool(AppSettings&)>& change);

  // The default bindings on this system (its platform's chords in place of the built-in ones).
  std::map<std::string, ShortcutBinding> default_bindings() const {
    return settings::default_bindings(context_.system.binding_chords);
  }
  std::optional<ShortcutBinding> default_binding(std::string_view id) const {
    return settings::default_binding(id, context_.system.binding_chords);
  }
  // The chord this system puts in place of `builtin` for the fixed binding `id` (the answer
  // card's keys), or `builtin` itself.
  std::string system_chord(std::string_view id, std::string_view builtin) const {
    const auto it = context_.system.binding_chords.find(id);
    return it != context_.system.binding_chords.end() ? it->second : std::string(builtin);
  }

  const std::filesystem::path& file() const { return file_; }
  // Whether the local editor's `model` ("name:tag", the tag "latest" when none is given) has its
  // manifest in the editor's own model store: the rule by which the record keeps an installed model.
  bool editor_model_in_store(std::string_view model) const;
  // False when this run keeps the settings in memory only: an unreadable store could not be
  // copied aside, so it is left untouched on disk.
  bool persisting() const;

 private:
  wire::Result<AppSettings> read_locked(bool at_start);
  wire::Status write_locked(AppSettings settings);
  wire::Status open_locked();
  // Logs why the store file cannot be read and returns "Failed to initialize store".
  wire::Status open_failed(std::string_view reason) const;
  // The file a write replaces: the store file, or the target of a link in its place.
  wire::Result<std::filesystem::path> write_target() const;
  wire::Status set_locked(const AppSettings& settings);
  wire::Status persist_locked();
  AppSettings replace_unreadable_locked(const std::string& error);
  bool keep_copy(std::string_view kept_message, std::string_view failure_message);

  const StoreContext context_;
  const std::filesystem::path file_;
  mutable std::mutex mutex_;
  bool opened_ = false;
  bool persisting_ = true;
  std::optional<std::string> parse_error_;  // the file held no JSON object
  wire::Json content_;
};

}  // namespace vireth::settings
