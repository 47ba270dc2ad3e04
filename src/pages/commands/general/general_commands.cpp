// The general commands.
#include "pages/commands/general/general_commands.h"

#include <filesystem>

#include "assistant/knowledge/tables.h"
#include "core/app/app_handle.h"
#include "core/bridge/arguments.h"
#include "pages/commands/general/input_setup.h"
#include "text/utf8_chars.h"
#include "core/logging/log.h"
#include "audio/audio_manager/recording_manager.h"
#include "platform/platform.h"
#include "core/settings/enums.h"
#include "core/settings/portable.h"
#include "core/settings/store.h"
#include "audio/voice/reading_aloud.h"

namespace vireth::commands {
namespace {

namespace fs = std::filesystem;
using wire::OrderedJson;
using Answer = wire::Result<OrderedJson>;

constexpr std::string_view kLogTarget = "vireth_app_lib::commands";
constexpr std::string_view kNoDataFolder = "no home folder is known (neither XDG_DATA_HOME nor HOME is set)";
constexpr std::string_view kNoStateFolder = "no home folder is known (neither XDG_STATE_HOME nor HOME is set)";

constexpr std::string_view kThirdPartyNoticesFile = "THIRD-PARTY-NOTICES";
constexpr std::string_view kNoThirdPartyNotices = "Failed to read the third-party notices: THIRD-PARTY-NOTICES is missing from the resources";

OrderedJson path_text(const fs::path& path) { return text::decode_utf8_lossy(path.native()); }

enum class Folder { app_data, log, recordings, models };

// The folder, or the command's "Failed to get …" message.
wire::Result<fs::path> resolve(const platform::Platform& platform, Folder folder) {
  if (folder == Folder::log) {
    auto dir = settings::app_log_dir(platform.paths());
    if (!dir) return std::unexpected(std::string("Failed to get log directory: ") + std::string(kNoStateFolder));
    return *dir;
  }
  auto dir = settings::app_data_dir(platform.paths());
  if (!dir) return std::unexpected(std::string("Failed to get app data directory: ") + std::string(kNoDataFolder));
  if (folder == Folder::recordings) return *dir / "recordings";
  if (folder == Folder::models) return *dir / "models";  // where a speech model file put by hand is found
  return *dir;
}

Answer folder_path(const Arguments& a, Folder folder) {
  VIRETH_SERVICE(platform, platform::Platform, "app");
  auto dir = resolve(platform, folder);
  if (!dir) return std::unexpected(dir.error());
  return path_text(*dir);
}

// Hands the folder to the desktop's default handler; the folder is not created.
Answer open_folder(const Arguments& a, Folder folder, std::string_view failure) {
  VIRETH_SERVICE(platform, platform::Platform, "app");
  auto dir = resolve(platform, folder);
  if (!dir) return std::unexpected(dir.error());
  if (auto opened = platform.opener().open_path(*dir); !opened) return std::unexpected(std::string(failure) + opened.error());
  return OrderedJson();
}

Answer set_log_level(const Arguments& a) {
  auto level = a.value<settings::LogLevel>("level");
  if (!level) return std::unexpected(level.error());
  VIRETH_SERVICE(store, settings::SettingsStore, "store");
  log::set_file_level(settings::to_log_level(*level));
  auto stored = store.update_settings([&](settings::AppSettings& s) {
    s.log_level = *level;
    return true;
  });
  if (!stored) VIRETH_WARN(kLogTarget, "Failed to store the log level: {}", stored.error());
  return OrderedJson();
}

using enum ResultForm;

constexpr CommandRow kRows[] = {
    {.name = "show_main_window_command",
     .run = [](const Arguments& a) -> Answer {
       VIRETH_SERVICE(window, MainWindow, "window");
       window.show();
       return OrderedJson();
     },
     .form = value_or_error, .result = "null"},
    {.name = "cancel_operation",
     .run = [](const Arguments& a) -> Answer {
       VIRETH_SERVICE(app, app::AppHandle, "app");
       app.cancel_current_operation();
       return OrderedJson();
     },
     .form = nothing},
    {.name = "is_portable",
     .run = [](const Arguments& a) -> Answer {
       VIRETH_SERVICE(platform, platform::Platform, "app");
       const auto dir = settings::portable_data_dir(platform.paths());
       std::error_code ec;
       return OrderedJson(dir && fs::is_directory(*dir, ec));
     },
     .form = plain, .result = "boolean"},
    {.name = "get_app_dir_path", .run = [](const Arguments& a) { return folder_path(a, Folder::app_data); },
     .form = value_or_error, .result = "string"},
    {.name = "get_log_dir_path", .run = [](const Arguments& a) { return folder_path(a, Folder::log); },
     .form = value_or_error, .result = "string"},
    {.name = "get_third_party_notices",
     .task = true,
     .run = [](const Arguments&) -> Answer {
       auto text = knowledge::read_knowledge_resource(kThirdPartyNoticesFile);
       if (text.empty()) return std::unexpected(std::string(kNoThirdPartyNotices));
       return OrderedJson(text::decode_utf8_lossy(text));
     },
     .form = value_or_error, .result = "string",
     .doc = "The third-party notices the build wrote into the resources: the licences of the libraries the\nprogram links and of the data files it ships."},
    {.name = "get_app_settings",
     .run = [](const Arguments& a) -> Answer {
       VIRETH_SERVICE(store, settings::SettingsStore, "store");
       auto current = store.get_settings();
       if (!current) return std::unexpected(current.error());
       return settings::encode_page(*current);
     },
     .form = value_or_error, .result = "AppSettings"},
    {.name = "get_default_settings",
     .run = [](const Arguments& a) -> Answer {
       VIRETH_SERVICE(system, settings::SystemDefaults, "system");
       return settings::encode_page(settings::get_default_settings(system));
     },
     .form = value_or_error, .result = "AppSettings"},
    {.name = "set_log_level", .run = set_log_level, .form = value_or_error, .arguments = "level: LogLevel", .result = "null"},
    {.name = "open_recordings_folder",
     .run = [](const Arguments& a) { return open_folder(a, Folder::recordings, "Failed to open recordings folder: "); },
     .form = value_or_error, .result = "null"},
    {.name = "open_models_folder",
     .run = [](const Arguments& a) { return open_folder(a, Folder::models, "Failed to open models folder: "); },
     .form = value_or_error, .result = "null",
     .doc = "Opens the models folder, where a speech model file the user puts there is found (a build\nwithout a download source offers it)."},
    {.name = "open_log_dir", .run = [](const Arguments& a) { return open_folder(a, Folder::log, "Failed to open log directory: "); },
     .form = value_or_error, .result = "null"},
    {.name = "open_app_data_dir",
     .run = [](const Arguments& a) { return open_folder(a, Folder::app_data, "Failed to open app data directory: "); },
     .form = value_or_error, .result = "null"},
    {.name = "check_apple_intelligence_available",
     .run = [](const Arguments& a) -> Answer {
       VIRETH_SERVICE(platform, platform::Platform, "app");
       return OrderedJson(platform.on_device_model().is_apple_intelligence_available() == 1);
     },
     .form = plain, .result = "boolean"},
    {.name = "initialize_enigo",
     .run = [](const Arguments& a) -> Answer {
       VIRETH_SERVICE(platform, platform::Platform, "app");
       VIRETH_SERVICE(slot, textops::KeySimulatorSlot, "enigo");
       if (auto made = initialize_enigo(platform, slot); !made) return std::unexpected(made.error());
       return OrderedJson();
     },
     .form = value_or_error, .result = "null"},
    {.name = "initialize_shortcuts",
     .run = [](const Arguments& a) -> Answer {
       VIRETH_SERVICE(shortcuts, shortcut::ShortcutApp, "shortcuts");
       VIRETH_SERVICE(marker, ShortcutsMarker, "marker");
       if (auto set_up = initialize_shortcuts(shortcuts, marker); !set_up) return std::unexpected(set_up.error());
       return OrderedJson();
     },
     .form = value_or_error, .result = "null"},
    {.name = "is_laptop",
     .run = [](const Arguments& a) -> Answer {
       VIRETH_SERVICE(platform, platform::Platform, "app");
       auto battery = platform.machine().has_battery();
       if (!battery) return std::unexpected(battery.error());
       return OrderedJson(*battery);
     },
     .form = value_or_error, .result = "boolean"},
    {.name = "is_paused",
     .run = [](const Arguments& a) -> Answer {
       VIRETH_SERVICE(recording, audio::AudioRecordingManager, "audioManager");
       return OrderedJson(recording.is_paused());
     },
     .form = plain, .result = "boolean"},
    {.name = "voice_stop",
     .run = [](const Arguments&) -> Answer {
       // Every reading aloud started before this stop ends; the worker is not created for it.
       voice::stop_reading_aloud();
       return OrderedJson(true);
     },
     .form = plain, .result = "boolean"},
};

}  // namespace

std::span<const CommandRow> general_command_rows() { return kRows; }

}  // namespace vireth::commands
