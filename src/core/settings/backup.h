// Dated copies of the settings store file, kept before a change that discards user data. A copy of
// a readable store never holds a provider API key in the clear, and only the newest few copies
// are kept.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::settings {

// How many copies are kept beside the store: the newest by their time stamps. Older ones are
// removed whenever a copy is made and when the store is first opened.
inline constexpr std::size_t kBackupsKept = 5;

// "%Y%m%d-%H%M%S" of the local time now.
std::string backup_time_stamp();

// `store_text` with the value of every provider API key blanked to an empty string and every
// other byte kept. The keys are the values under "post_process_api_keys" of the record stored
// under "settings", in its object form or at that field's position in its array form. Text that
// is not valid JSON comes back unchanged: where its strings begin and end cannot be told (one lost
// quote turns the rest inside out), so blanking could rewrite any of it, and the copy of an
// unreadable store is the user's only copy of their settings. Such a copy is private like the store.
std::string blank_api_keys(std::string_view store_text);

// Copies the store file, its API keys blanked, to "<name>.bak-<stamp>" beside it, private to the
// user (an existing copy of the same second is overwritten). Nothing when there is no store
// file; the error text when the copy fails.
std::expected<std::optional<std::filesystem::path>, std::string> backup_settings_store(
    const std::filesystem::path& store_file, std::string_view stamp);

// The copies of `store_file` (regular files named "<name>.bak-" and a time stamp), oldest first.
std::vector<std::filesystem::path> settings_backups(const std::filesystem::path& store_file);

// Removes all but the newest kBackupsKept copies. The problems met, one message each.
std::vector<std::string> prune_settings_backups(const std::filesystem::path& store_file);

// Blanks the API keys in every copy that holds one (rewritten atomically, private), then prunes.
// The problems met, one message each.
std::vector<std::string> tidy_settings_backups(const std::filesystem::path& store_file);

}  // namespace vireth::settings
