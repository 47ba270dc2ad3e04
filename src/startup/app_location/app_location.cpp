// The location check and the move into Applications.
#include "startup/app_location/app_location.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>

#include "core/logging/log.h"

namespace vireth::app_location {
namespace {

std::atomic<bool> move_declined{false};

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

std::string_view yes_no(bool value) { return value ? "true" : "false"; }

}  // namespace

std::string_view wire_name(LocationKind kind) {
  constexpr std::string_view names[] = {"applications", "disk_image", "translocated", "elsewhere"};
  return names[static_cast<int>(kind)];
}

wire::OrderedJson to_json(const AppLocation& location) {
  return wire::OrderedJson{{"kind", wire_name(location.kind)},
                           {"offer_move", location.offer_move},
                           {"replaces_existing", location.replaces_existing}};
}

std::optional<std::filesystem::path> running_app_bundle(const std::filesystem::path& executable) {
  const auto macos = executable.parent_path();
  const auto contents = macos.parent_path();
  const auto bundle = contents.parent_path();
  if (macos.filename() != "MacOS" || contents.filename() != "Contents") return std::nullopt;
  const auto name = bundle.filename().string();
  if (name.size() <= 4 || !name.ends_with(".app")) return std::nullopt;
  return bundle;
}

LocationKind location_kind(const std::optional<std::filesystem::path>& bundle) {
  if (!bundle) return LocationKind::Elsewhere;
  const auto text = bundle->string();
  if (text.find("/AppTranslocation/") != std::string::npos) return LocationKind::Translocated;
  if (text.size() >= 9 && text.starts_with("/Volumes/")) return LocationKind::DiskImage;
  if (same_path(bundle->parent_path(), "/Applications")) return LocationKind::Applications;
  return LocationKind::Elsewhere;
}

bool path_is_writable(const std::filesystem::path& path) {
  const auto& text = path.native();
  if (text.find('\0') != std::string::npos) return false;
  return ::access(text.c_str(), W_OK) == 0;
}

MoveSystem system_move_system(std::function<void(int)> request_exit) {
  MoveSystem s;
  // Linux has no application bundles: the running copy never sits in one, so the location is
  // `elsewhere` without an offer and the move answers "unsupported".
  s.executable = []() -> std::optional<std::filesystem::path> { return std::nullopt; };
  s.exists = [](const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(p, ec);
  };
  s.writable = &path_is_writable;
  s.home = []() -> std::optional<std::string> {
    const char* home = std::getenv("HOME");
    if (!home) return std::nullopt;
    return std::string(home);
  };
  s.unix_now = [] {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    return now.count() > 0 ? std::int64_t{now.count()} : std::int64_t{0};
  };
  s.pid = [] { return std::int64_t{::getpid()}; };
  // Without a bundle the move never reaches the programs.
  s.run = [](const std::string&, const std::vector<std::string>&) -> std::optional<MoveSystem::Finished> {
    return std::nullopt;
  };
  s.start_detached = [](const std::string&, const std::vector<std::string>&) { return false; };
  s.request_exit = std::move(request_exit);
  return s;
}

std::string shell_quote(std::string_view path) {
  std::string out = "'";
  for (const char c : path) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

std::string applescript_literal(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else out += c;
  }
  return out + "\"";
}

MovePaths move_paths(const std::filesystem::path& source, const std::string& home, std::int64_t now) {
  const auto trash = std::filesystem::path(home) / ".Trash";
  const auto stamp = std::to_string(now);
  return {"/Applications/.Vireth-moving-" + stamp + ".app", (trash / ("Vireth (incomplete " + stamp + ").app")).string(),
          source.string(), std::string(kDestination), (trash / ("Vireth (replaced " + stamp + ").app")).string()};
}

std::string move_script(const MovePaths& p) {
  const auto staging = shell_quote(p.staging), incomplete = shell_quote(p.incomplete), source = shell_quote(p.source),
             dest = shell_quote(p.destination), replaced = shell_quote(p.replaced);
  return "fail() { [ -e " + staging + " ] && /bin/mv " + staging + " " + incomplete + "; exit 1; }; /usr/bin/ditto " +
         source + " " + staging + " || fail; /usr/bin/codesign --verify --deep --strict " + staging +
         " || fail; /usr/bin/xattr -dr com.apple.quarantine " + staging + " 2>/dev/null; if [ -e " + dest +
         " ]; then /bin/mv " + dest + " " + replaced + " || fail; fi; /bin/mv " + staging + " " + dest + " || fail";
}

std::string relaunch_script(std::int64_t pid, std::string_view destination) {
  return "while /bin/kill -0 " + std::to_string(pid) + " 2>/dev/null; do /bin/sleep 0.2; done; /usr/bin/open " +
         shell_quote(destination);
}

AppLocation app_location(const MoveSystem& system) {
  const auto executable = system.executable();
  const auto bundle = executable ? running_app_bundle(*executable) : std::nullopt;
  AppLocation location;
  location.kind = location_kind(bundle);
  location.offer_move = (location.kind == LocationKind::DiskImage || location.kind == LocationKind::Translocated) &&
                        !move_declined.load(std::memory_order_acquire);
  location.replaces_existing = system.exists(std::string(kDestination));
  return location;
}

void decline_move_to_applications() { move_declined.store(true, std::memory_order_release); }

void reset_move_declined_for_tests() { move_declined.store(false, std::memory_order_release); }

wire::Status move_to_applications(const MoveSystem& system) {
  const auto executable = system.executable();
  const auto source = executable ? running_app_bundle(*executable) : std::nullopt;
  if (!source || same_path(*source, std::string(kDestination))) return std::unexpected(std::string(kUnsupported));
  const auto home = system.home();
  if (!home) return std::unexpected(std::string(kFailed));
  const auto script = move_script(move_paths(*source, *home, system.unix_now()));
  const std::filesystem::path destination(kDestination);
  const bool administrator = !system.writable("/Applications") ||
                             (system.exists(destination) && !system.writable(destination));
  const auto finished =
      administrator ? system.run("/usr/bin/osascript",
                                 {"-e", "do shell script " + applescript_literal(script) + " with administrator privileges"})
                    : system.run("/bin/sh", {"-c", script});
  if (!finished) return std::unexpected(std::string(kFailed));
  if (finished->status != 0) {
    const bool cancelled = finished->error_output.find("-128") != std::string::npos;
    VIRETH_WARN(kLogTarget, "Move to Applications: not moved ({}; administrator: {})",
                cancelled ? "cancelled" : "a step failed", yes_no(administrator));
    return std::unexpected(std::string(cancelled ? kCancelled : kFailed));
  }
  VIRETH_INFO(kLogTarget, "Move to Applications: moved (administrator: {}); reopening from there", yes_no(administrator));
  if (!system.start_detached("/bin/sh", {"-c", relaunch_script(system.pid(), kDestination)})) {
    return std::unexpected(std::string(kFailed));
  }
  system.request_exit(0);
  return {};
}

}  // namespace vireth::app_location
