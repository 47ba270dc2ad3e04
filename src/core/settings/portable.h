// Portable mode: a marker file "portable" beside the executable keeps all data in the "Data"
// folder beside it. Decided once per process, before the application is built.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/paths.h"

namespace vireth::settings {

inline constexpr std::string_view kPortableMagic = "Vireth Portable Mode";
inline constexpr std::string_view kPortableMagicPreRename = "Velto Portable Mode";

// Decides for an executable folder: reads, and where needed rewrites, the marker and creates
// the data folder (0700). Prints its "[portable] ..." lines to standard error.
std::optional<std::filesystem::path> decide_portable_data_dir(const std::filesystem::path& executable_folder);

// The once-per-process decision for this executable; concurrent callers wait for the first.
std::optional<std::filesystem::path> portable_data_dir(const platform::Paths& paths);

// The application data folder: the portable one, or the platform's per-user folder.
std::optional<std::filesystem::path> app_data_dir(const platform::Paths& paths);

// The log folder: "logs" inside the portable data folder, else the platform's per-user state folder.
std::optional<std::filesystem::path> app_log_dir(const platform::Paths& paths);

// Where builds before the state folder kept their logs ("logs" inside the per-user data folder);
// nothing in portable mode, whose logs stay where they were.
std::optional<std::filesystem::path> earlier_log_dir(const platform::Paths& paths);

}  // namespace vireth::settings
