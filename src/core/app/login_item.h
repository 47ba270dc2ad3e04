// Start at login through XDG autostart: the entry "vireth.desktop" in the user's autostart folder
// runs the program with the one argument "--launched-at-login". Written to a temporary file and
// renamed, so a reader never sees half an entry.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace vireth::shell {

inline constexpr const char* kLoginItemArgument = "--launched-at-login";

// "$XDG_CONFIG_HOME/autostart/vireth.desktop", or under "$HOME/.config"; none without either.
std::optional<std::filesystem::path> login_item_path();

// The entry's text for `executable` (quoted as desktop entries require).
std::string login_item_entry(const std::filesystem::path& executable);

std::expected<void, std::string> enable_login_item(const std::filesystem::path& entry, const std::filesystem::path& executable);
std::expected<void, std::string> disable_login_item(const std::filesystem::path& entry);

}  // namespace vireth::shell
