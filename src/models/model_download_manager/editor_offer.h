// The AI editor offer of the first run: this computer's facts (system, memory, speeds, free
// space, what is left to download) and the one verdict drawn from them. It changes nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/machine_facts/facts_record.h"
#include "core/machine_facts/machine_facts.h"
#include "core/settings/app_settings.h"

namespace vireth::model_download {

// What the first run's AI editor screen needs to choose what to show.
struct AiEditorOffer {
  bool os_supported = false;
  bool light_tier = false;
  std::optional<double> speech_speed;
  std::optional<bool> predicted_slow;
  std::optional<double> download_speed_bps;
  double editor_bytes_to_download = 0;
  machine_facts::MachineCheck check;
};
nlohmann::ordered_json to_json(const AiEditorOffer& offer);

// The facts the verdict is drawn from, each absent when it could not be read.
struct OfferFacts {
  bool os_supported = false;
  std::optional<std::string> os_version;  // the system's version text
  std::optional<std::string> processor;
  std::optional<std::uint32_t> cores;
  std::optional<std::uint64_t> memory_bytes;
  std::optional<std::uint64_t> free_bytes;
  std::optional<bool> predicted_slow;
  std::string system_name = "macOS";      // the name `system` begins with ("Debian GNU/Linux" for Debian)
};

inline constexpr std::uint64_t kLightTierBelow = 6442450944;  // 6 GiB
inline constexpr std::uint64_t kLowSpaceBelow = 6000000000;   // 6 GB

// True exactly when 300 / speed > 60 for a finite speed above 0; false for any other speed.
bool predicted_too_slow(double speed);
// The system text: "<name> 26.5" from "26.5.1", "<name> 26" from "26" or "26."; none when the
// first piece is not all digits.
std::optional<std::string> system_text(std::string_view name, std::string_view version);
// The facts record, the verdict and the low-space flag.
machine_facts::MachineCheck machine_check(const OfferFacts& facts);
// The median of the finite samples above 0 of the newest record of `model_id` measured with
// `fingerprint`; none without one.
std::optional<double> find_measured_speed(const settings::AppSettings& settings, std::string_view fingerprint);
// Free bytes where `path` (or its nearest existing ancestor) lies, from "/bin/df -k".
std::optional<std::uint64_t> free_space_at(std::filesystem::path path);

// The whole offer for the current settings, machine and data folder.
AiEditorOffer get_ai_editor_offer(const settings::AppSettings& settings, const machine_facts::ComputerFacts& facts,
                                  const std::optional<std::filesystem::path>& data_dir,
                                  const std::optional<std::filesystem::path>& home);

}  // namespace vireth::model_download
