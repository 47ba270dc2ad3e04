// Dated copies of the settings store file, kept before a change that discards user data.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vireth::settings {

// "%Y%m%d-%H%M%S" of the local time now.
std::string backup_time_stamp();

// Copies the store file to "<name>.bak-<stamp>" beside it, private to the user (an existing copy
// of the same second is overwritten). Nothing when there is no store file; the error text when
// the copy fails.
std::expected<std::optional<std::filesystem::path>, std::string> backup_settings_store(
    const std::filesystem::path& store_file, std::string_view stamp);

}  // namespace vireth::settings
