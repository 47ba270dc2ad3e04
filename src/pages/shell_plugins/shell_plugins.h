// The shell's plugin commands ("plugin:autostart|enable", "plugin:fs|read_text_file", ...) as the
// page hosts answer them: the calling window's page permissions first (lib/page_permissions.h),
// then the command itself within its plugin's scope. Commands this build carries:
//   autostart: enable, disable, is_enabled (the XDG autostart entry, lib/login_item.h);
//   opener: open_url (addresses scope.h's opener_admits lets through), reveal_item_in_dir (the
//       data folder's paths);
//   fs: read_text_file, read_file (the data folder and the resources; regular files of at most
//       kPageReadBytes), write_text_file (the data folder only);
//   os: locale; app: version, name, identifier; event: emit, emit_to;
//   and, with the desktop's reach (DesktopReach): dialog: open, save (the desktop's file chooser;
//       the file chosen is then admitted for reading and writing as if the scope named it);
//       window: start_dragging (a panel moved by its grip); process: restart; updater: check.
// Every other allowed command answers "<name>: not available in this build".
//
// Thread rules: `call` may be called from any thread (the dialogs and the window's drag on the
// toolkit's main thread); the platform, the bus and what the reach lends must outlive this.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include <filesystem>
#include <functional>
#include <mutex>
#include <set>

#include "core/events/events.h"
#include "core/json_wire/wire.h"
#include "platform/file_dialogs.h"
#include "platform/panels.h"
#include "platform/platform.h"
#include "startup/updater/updater.h"

namespace vireth::shell_plugins {

// The most a page reads of one file: a recording of about 17 minutes. read_file answers a binary
// value, which the hosts write as the array of numbers the pages take (four or five times the
// file's size as text).
inline constexpr std::uint64_t kPageReadBytes = std::uint64_t{32} << 20;

// What a windowed run lends the commands that reach its windows and its own life; what is absent
// leaves its commands answering "<name>: not available in this build".
struct DesktopReach {
  platform::FileDialogs* dialogs = nullptr;  // dialog: open, save
  void* main_window = nullptr;               // the toolkit window the dialogs belong to
  platform::Panels* panels = nullptr;        // window: start_dragging, for the panel that asks
  std::function<void()> restart;             // process: restart (an orderly quit, then the program again)
  // updater: check, from the configured update server.
  std::function<std::expected<updater::Updater, updater::UpdaterError>()> updater;
};

// The files the user chose in this run's file dialogs, which the file commands then admit.
class ChosenFiles {
 public:
  void add(const std::filesystem::path& path);
  bool has(const std::filesystem::path& path) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::filesystem::path> paths_;  // in their canonical form
};

class ShellPlugins {
 public:
  ShellPlugins(const platform::Platform& platform, events::EventBus& events, DesktopReach reach = {})
      : platform_(platform), events_(events), reach_(std::move(reach)) {}

  // `command` is the full name; `arguments` the call's JSON object.
  wire::Result<wire::OrderedJson> call(std::string_view command, std::string_view window,
                                       const wire::OrderedJson& arguments) const;

  // The full names of the commands this build carries.
  static std::vector<std::string_view> carried();
  // Whether `command` waits on the network (the page hosts run it off the main thread).
  static bool waits_on_network(std::string_view command);

  // The running system's name as the pages name platforms: "linux" or "macos".
  std::string_view platform_name() const { return platform_.machine().os_name(); }

 private:
  const platform::Platform& platform_;
  events::EventBus& events_;
  const DesktopReach reach_;
  mutable ChosenFiles chosen_;
};

}  // namespace vireth::shell_plugins
