// The shell's plugin commands ("plugin:autostart|enable", "plugin:fs|read_text_file", ...) as the
// page hosts answer them: the calling window's page permissions first (lib/page_permissions.h),
// then the command itself within its plugin's scope. Commands this build carries:
//   autostart: enable, disable, is_enabled (the XDG autostart entry, lib/login_item.h);
//   opener: open_url (addresses scope.h's opener_admits lets through), reveal_item_in_dir (the
//       data folder's paths);
//   fs: read_text_file, read_file (the data folder and the resources; regular files of at most
//       kPageReadBytes), write_text_file (the data folder only);
//   os: locale; app: version, name, identifier; event: emit, emit_to.
// Every other allowed command answers "<name>: not available in this build".
//
// Thread rules: `call` may be called from any thread; the platform and the bus must outlive this.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/events/events.h"
#include "core/json_wire/wire.h"
#include "platform/platform.h"

namespace vireth::shell_plugins {

// The most a page reads of one file: a recording of about 17 minutes. read_file answers a binary
// value, which the hosts write as the array of numbers the pages take (four or five times the
// file's size as text).
inline constexpr std::uint64_t kPageReadBytes = std::uint64_t{32} << 20;

class ShellPlugins {
 public:
  ShellPlugins(const platform::Platform& platform, events::EventBus& events) : platform_(platform), events_(events) {}

  // `command` is the full name; `arguments` the call's JSON object.
  wire::Result<wire::OrderedJson> call(std::string_view command, std::string_view window,
                                       const wire::OrderedJson& arguments) const;

  // The full names of the commands this build carries.
  static std::vector<std::string_view> carried();

  // The running system's name as the pages name platforms: "linux" or "macos".
  std::string_view platform_name() const { return platform_.machine().os_name(); }

 private:
  const platform::Platform& platform_;
  events::EventBus& events_;
};

}  // namespace vireth::shell_plugins
