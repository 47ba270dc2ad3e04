// What the knowledge module reaches of the application: its data and resource folders, the
// user's update setting, the recording state, the quitting flag, events to the pages, the task
// runtime, the update server, and the clock and sleep of the schedule (tests put their own in).
//
// Thread rules: the hooks may be called from any thread; the record outlives every knowledge
// thread and task it is handed to.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/runtime/runtime.h"

namespace vireth::knowledge {

inline constexpr std::string_view kKnowledgeLog = "vireth_app_lib::knowledge";
inline constexpr std::string_view kUpdateLog = "vireth_app_lib::knowledge::update";

// Filled by `knowledge_app` in src/shell/program/command_surface.cpp (the clock and sleep by
// `use_real_clock`, pack_check.cpp); knowledge-cli and the tools fill their own.
struct KnowledgeApp {
  // The application data folder, or the platform's error text.
  std::function<std::expected<std::filesystem::path, std::string>()> data_dir;
  // The knowledge folder itself, in place of the one inside the data folder (knowledge-cli).
  std::optional<std::filesystem::path> folder;
  // The application's "resources" folder (none when it cannot be resolved).
  std::function<std::optional<std::filesystem::path>()> resource_dir = [] { return std::nullopt; };
  std::function<bool()> update_checks_enabled = [] { return true; };
  std::function<bool()> is_recording = [] { return false; };
  std::function<bool()> is_quitting = [] { return false; };
  // Sends an event to the pages; failures are the caller's to ignore.
  std::function<void(std::string_view event, const nlohmann::ordered_json& payload)> emit = [](auto, const auto&) {};
  runtime::Runtime* runtime = nullptr;
  // The update server: scheme and host, "https://…" (a test build may name a loopback server).
  std::string server = "https://knowledge.vireth.app";
  std::optional<std::filesystem::path> ca_file;  // the CA trusted instead (test builds only)
  bool allow_plain_http = false;                 // test builds only
  // No request at all (the environment switched update checks off: tests, offline deployments).
  bool network_switched_off = false;
  // Unix time in whole seconds (0 before 1970), the monotonic clock, and a sleep.
  std::function<std::int64_t()> now_seconds;
  std::function<std::chrono::steady_clock::time_point()> monotonic = [] { return std::chrono::steady_clock::now(); };
  std::function<void(std::chrono::milliseconds)> sleep;
  // The first wait and the time between looks, in one-second sleeps.
  int first_wait_sleeps = 240;
  int between_looks_sleeps = 3600;
};

// "<application data folder>/knowledge", or "app data folder: " + the error. Not created here.
std::expected<std::filesystem::path, std::string> knowledge_dir(const KnowledgeApp& app);

// Fills the clock and sleep hooks that are empty with the real ones.
void use_real_clock(KnowledgeApp& app);

}  // namespace vireth::knowledge
