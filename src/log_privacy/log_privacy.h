// Keeping the user's home folder out of the logs: the mask applied to every logged message, and
// the one-time sweep of the log folder that removes what older builds logged more freely.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vireth::log_privacy {

inline constexpr std::string_view kLogTarget = "vireth_app_lib::log_privacy";
inline constexpr std::string_view kMainLogFile = "vireth.log";
inline constexpr std::string_view kEpochMarker = "privacy-epoch";

// The text with every whole occurrence of `needle` replaced by "~": an occurrence counts when
// it ends the text or the character after it is neither a letter, a digit, "-" nor "_".
std::string mask_with_needle(std::string_view text, std::string_view needle);

// The home needle: HOME without trailing "/" or "\", used only when longer than 2 bytes; computed
// once per process. Empty when masking is off.
const std::string& home_needle();

// mask_with_needle with the home needle; fits log::set_message_mask.
std::string mask_home_folder(std::string_view text);

struct SweepReport {
  bool ran = false;            // false: already done, or no log folder
  std::uint64_t files = 0;     // older log files removed
  std::uint64_t bytes = 0;     // bytes removed in all
};

// The one-time sweep of `log_dir`, given the start of this run (UTC). Only regular files owned
// by this user are read, rewritten or removed; symbolic links are never followed.
SweepReport sweep_logs(const std::filesystem::path& log_dir, std::chrono::sys_seconds run_start);

}  // namespace vireth::log_privacy
