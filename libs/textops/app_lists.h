// The application lists of the text layer: password managers, browsers with their own address
// bar, applications whose fields are Chromium web content, desktop shells, and the phrases that
// name an address bar. The ".exe" rows are the same applications' process names on another
// platform.
#pragma once

#include <array>
#include <string_view>

namespace vireth::textops {

inline constexpr std::array<std::string_view, 24> PASSWORD_MANAGERS = {
    "com.bitwarden.desktop", "com.1password.1password", "com.agilebits.onepassword7",
    "com.agilebits.onepassword-osx", "com.lastpass.lastpassmacdesktop", "com.lastpass.LastPass",
    "com.dashlane.dashlanephonefinal", "com.dashlane.Dashlane", "com.apple.Passwords", "com.apple.keychainaccess",
    "org.keepassxc.keepassxc", "com.keepassium.KeePassium", "in.sinew.Enpass-Desktop", "com.nordpass.macos.NordPass",
    "com.roboform.RoboForm", "bitwarden.exe", "1password.exe", "keepass.exe", "keepassxc.exe", "dashlane.exe",
    "lastpass.exe", "enpass.exe", "nordpass.exe", "roboform.exe"};

inline constexpr std::array<std::string_view, 16> FIELD_BROWSERS = {
    "com.google.chrome", "com.apple.safari", "com.apple.safaritechnologypreview", "com.microsoft.edgemac",
    "org.mozilla.firefox", "com.brave.browser", "company.thebrowser.browser", "com.operasoftware.opera",
    "com.vivaldi.vivaldi", "chrome.exe", "msedge.exe", "firefox.exe", "brave.exe", "opera.exe", "vivaldi.exe",
    "arc.exe"};

inline constexpr std::array<std::string_view, 26> CHROMIUM_APPS = {
    "com.google.chrome", "com.microsoft.edgemac", "com.brave.browser", "company.thebrowser.browser",
    "com.operasoftware.opera", "com.vivaldi.vivaldi", "org.chromium.chromium", "com.tinyspeck.slackmacgap",
    "notion.id", "md.obsidian", "com.microsoft.vscode", "com.todesktop.230313mzl4w4u92", "com.exafunction.windsurf",
    "com.microsoft.teams2", "chrome.exe", "msedge.exe", "brave.exe", "opera.exe", "vivaldi.exe", "slack.exe",
    "notion.exe", "obsidian.exe", "code.exe", "cursor.exe", "windsurf.exe", "ms-teams.exe"};

inline constexpr std::array<std::string_view, 5> DESKTOP_APPS = {
    "com.apple.finder", "com.apple.dock", "explorer.exe", "searchhost.exe", "shellexperiencehost.exe"};

inline constexpr std::array<std::string_view, 10> ADDRESS_BAR_PHRASES = {
    "address and search bar", "search or enter address", "search or enter website",
    "search with google or enter address", "enter address", "address bar", "location bar", "smart search field",
    "omnibox", "url"};

}  // namespace vireth::textops
