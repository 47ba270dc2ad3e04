// Where the running copy of the application sits, and the move of a copy that runs from a disk
// image or a translocated mirror into "/Applications": a verified copy under a staging name, the
// older copy to the Trash, then a restart from the new place. These are macOS bundle rules: on
// Linux the running copy has no bundle (system_move_system says so), so the location is
// `elsewhere` without an offer and the move answers "unsupported".
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_wire/wire.h"

namespace vireth::app_location {

inline constexpr std::string_view kLogTarget = "vireth_app_lib::app_location";
inline constexpr std::string_view kDestination = "/Applications/Vireth.app";
inline constexpr std::string_view kUnsupported = "unsupported";
inline constexpr std::string_view kFailed = "failed";
inline constexpr std::string_view kCancelled = "cancelled";

enum class LocationKind { Applications, DiskImage, Translocated, Elsewhere };
// "applications", "disk_image", "translocated", "elsewhere".
std::string_view wire_name(LocationKind kind);

struct AppLocation {
  LocationKind kind = LocationKind::Elsewhere;
  bool offer_move = false;         // show "Move Vireth to Applications?"
  bool replaces_existing = false;  // a copy is at the destination already
  bool operator==(const AppLocation&) const = default;
};
wire::OrderedJson to_json(const AppLocation& location);

// The bundle an executable runs from: ".../<name>.app/Contents/MacOS/<executable>", where the
// name is not empty; none for any other layout.
std::optional<std::filesystem::path> running_app_bundle(const std::filesystem::path& executable);
LocationKind location_kind(const std::optional<std::filesystem::path>& bundle);

// What the location check and the move reach of the system. Every slot must be set. Filled by
// `system_move_system` in app_location.cpp (this folder), which `start_command_surface`
// (src/shell/program/command_surface.cpp) registers as a service.
struct MoveSystem {
  std::function<std::optional<std::filesystem::path>()> executable;
  std::function<bool(const std::filesystem::path&)> exists;    // reachable on the file system
  std::function<bool(const std::filesystem::path&)> writable;  // path_is_writable
  std::function<std::optional<std::string>()> home;            // HOME
  std::function<std::int64_t()> unix_now;
  std::function<std::int64_t()> pid;
  struct Finished {
    int status = 0;
    std::string error_output;
  };
  // Runs a program with arguments and waits for it (on the blocking pool); none: not started.
  std::function<std::optional<Finished>(const std::string& program, const std::vector<std::string>& arguments)> run;
  // Starts a program without waiting, its standard streams discarded; false: not started.
  std::function<bool(const std::string& program, const std::vector<std::string>& arguments)> start_detached;
  // Asks the application shell to exit with a status.
  std::function<void(int status)> request_exit;
};

// The platform's own writability test: access(W_OK); a path holding a zero byte is not writable.
bool path_is_writable(const std::filesystem::path& path);
// This system: no bundle for the running copy (Linux), the file system, environment and clock.
MoveSystem system_move_system(std::function<void(int)> request_exit);

// The path in single quotes for the shell, each inner quote written as '\''.
std::string shell_quote(std::string_view path);
// The text as an AppleScript string literal: backslashes doubled, quotes escaped, in quotes.
std::string applescript_literal(std::string_view text);

struct MovePaths {
  std::string staging, incomplete, source, destination, replaced;
};
MovePaths move_paths(const std::filesystem::path& source, const std::string& home, std::int64_t now);
// The copy, verify, un-quarantine, replace and rename script over the quoted paths.
std::string move_script(const MovePaths& paths);
// Waits for `pid` to end, then opens the destination.
std::string relaunch_script(std::int64_t pid, std::string_view destination);

// Commands. The location and the refusal answer at once; the move waits for the script.
AppLocation app_location(const MoveSystem& system);
void decline_move_to_applications();
wire::Status move_to_applications(const MoveSystem& system);

// For tests: forget a refusal.
void reset_move_declined_for_tests();

}  // namespace vireth::app_location
