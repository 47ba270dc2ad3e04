// The update commands.
#include "pages/commands/updates/update_commands.h"

#include <cmath>
#include <filesystem>

#include "startup/auto_update/shared.h"
#include "startup/auto_update/update_state.h"
#include "core/bridge/arguments.h"
#include "core/events/events.h"
#include "core/logging/log.h"
#include "core/private_files/private_files.h"
#include "core/settings/store.h"

namespace vireth::commands {
namespace {

using wire::OrderedJson;
using Answer = wire::Result<OrderedJson>;
using auto_update::AutoUpdateShared;
using auto_update::AutoUpdateState;
using auto_update::AutoUpdateStatus;
using enum ResultForm;

AutoUpdateShared* shared_of(const Arguments& a) {
  auto found = a.service<AutoUpdateShared>("autoUpdate");
  return found ? *found : nullptr;
}

Answer failure_text(const shell_plugins::updater::UpdaterError& error) {
  return std::unexpected(auto_update::debug_text(auto_update::classify(error)));
}

// The whole percentage of `received` of `size`, at most 99.
int percent_of(std::uint64_t received, std::uint64_t size) {
  return static_cast<int>(std::min(99.0, std::floor(static_cast<double>(received) * 100.0 / static_cast<double>(size))));
}

Answer install_update_now(const Arguments& a) {
  VIRETH_SERVICE(access, UpdateAccess, "updateAccess");
  VIRETH_SERVICE(events, events::EventBus, "events");
  VIRETH_SERVICE(runtime, runtime::Runtime, "runtime");
  auto updater = access.build_updater();
  if (!updater) return failure_text(updater.error());
  auto found = updater->check();
  if (!found && found.error().kind == shell_plugins::updater::UpdaterErrorKind::no_description) {
    return std::unexpected(std::string("no update"));
  }
  if (!found) return failure_text(found.error());
  if (!*found) return std::unexpected(std::string("no update"));
  const auto& update = **found;

  // Written into a file of its own as it arrives (the self-update's thread owns the kept
  // download's folder), removed once installed or refused.
  if (!access.data_dir) return std::unexpected(std::string("no data folder to download into"));
  if (auto made = files::make_private_folder(*access.data_dir); !made) return std::unexpected(made.error());
  const auto package = *access.data_dir / "update-now.bin.part";
  struct Removed {
    const std::filesystem::path& file;
    ~Removed() {
      std::error_code ignored;
      std::filesystem::remove(file, ignored);
    }
  } removed{package};
  std::uint64_t received = 0;
  std::optional<int> last;
  auto downloaded = updater->download(update, package, [&](std::size_t chunk, std::optional<std::uint64_t> size) {
    received += chunk;
    if (!size) return;
    const int percent = percent_of(received, *size);
    if (last == percent) return;
    last = percent;
    (void)events.emit(kManualProgressEvent, OrderedJson(percent));
  });
  if (!downloaded) return failure_text(downloaded.error());

  auto_update::write_relaunch_record(access.data_dir, update.version, update.notes.value_or(""), access.main_window_visible);
  VIRETH_INFO(auto_update::kAutoUpdateTarget, "Auto update: installing {} (Update now)", update.version);
  auto task = runtime.spawn_blocking([&updater, &package] { return updater->install(package); });
  auto installed = task.get();
  if (!installed) return std::unexpected(std::string("install did not report"));
  if (!*installed) {
    auto_update::remove_relaunch_record(access.data_dir);
    return failure_text(installed->error());
  }
  if (access.installed && updater->executable()) access.installed(*updater->executable());
  return OrderedJson();
}

constexpr CommandRow kUpdateRows[] = {
    {.name = "trigger_update_check",
     .run = [](const Arguments& a) -> Answer {
       VIRETH_SERVICE(events, events::EventBus, "events");
       if (auto sent = events.emit(kCheckForUpdatesEvent, OrderedJson()); !sent) return std::unexpected(sent.error());
       return OrderedJson();
     },
     .form = value_or_error, .result = "null"},
    {.name = "auto_update_check_now",
     .run = [](const Arguments& a) -> Answer {
       auto* shared = shared_of(a);
       if (!shared || !shared->send_request()) return std::unexpected(std::string("updates are not running"));
       return auto_update::to_json(shared->status());
     },
     .form = value_or_error, .result = "AutoUpdateStatus"},
    {.name = "auto_update_status",
     .run = [](const Arguments& a) -> Answer {
       VIRETH_SERVICE(store, settings::SettingsStore, "store");
       auto* shared = shared_of(a);
       const auto settings = store.get_settings();
       if (!shared || (settings && !settings->update_checks_enabled)) {
         return auto_update::to_json(AutoUpdateStatus{AutoUpdateState::off, std::nullopt});
       }
       return auto_update::to_json(shared->status());
     },
     .form = plain, .result = "AutoUpdateStatus"},
    {.name = "take_updated_note",
     .run = [](const Arguments& a) -> Answer {
       auto* shared = shared_of(a);
       const auto note = shared ? shared->take_note() : std::nullopt;
       return note ? auto_update::to_json(*note) : OrderedJson();
     },
     .form = plain, .result = "UpdatedNote or null"},
    {.name = "remember_update_notes",
     .run = [](const Arguments& a) -> Answer {
       auto version = a.value<std::string>("version");
       if (!version) return std::unexpected(version.error());
       auto notes = a.value<std::string>("notes");
       if (!notes) return std::unexpected(notes.error());
       VIRETH_SERVICE(access, UpdateAccess, "updateAccess");
       auto_update::write_relaunch_record(access.data_dir, *version, *notes, access.main_window_visible);
       return OrderedJson();
     },
     .form = nothing, .arguments = "version: string, notes: string"},
    {.name = "after_update_warming",
     .run = [](const Arguments& a) -> Answer {
       auto* shared = shared_of(a);
       return OrderedJson(shared && shared->warming());
     },
     .form = plain, .result = "boolean"},
    {.name = "install_update_now", .task = true, .run = install_update_now, .form = value_or_error, .result = "null"},
};

}  // namespace

std::span<const CommandRow> update_command_rows() { return kUpdateRows; }

}  // namespace vireth::commands
