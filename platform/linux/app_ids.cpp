// The names Linux builds of applications go by (desktop-file id, WM_CLASS, executable), and the
// ids the text layer's application tables know the same applications by: browsers, password
// managers, mail, chat and code programs, and the file managers, desktops and panels that stand
// where the tables name a desktop shell.
#include <algorithm>
#include <array>
#include <string_view>

#include "platform/linux.h"

namespace vireth::platform {
namespace linux_impl {
namespace {

struct AppIdRow {
  std::string_view name;  // lower case
  std::string_view id;
};

constexpr std::array<AppIdRow, 100> kAppIds = {{
    // Browsers.
    {"google-chrome", "com.google.chrome"},
    {"google-chrome-stable", "com.google.chrome"},
    {"chrome", "com.google.chrome"},
    {"com.google.chrome", "com.google.chrome"},
    {"google-chrome-beta", "com.google.chrome.beta"},
    {"google-chrome-unstable", "com.google.chrome.dev"},
    {"chromium", "org.chromium.chromium"},
    {"chromium-browser", "org.chromium.chromium"},
    {"org.chromium.chromium", "org.chromium.chromium"},
    {"firefox", "org.mozilla.firefox"},
    {"firefox-esr", "org.mozilla.firefox"},
    {"firefox-bin", "org.mozilla.firefox"},
    {"org.mozilla.firefox", "org.mozilla.firefox"},
    {"brave-browser", "com.brave.browser"},
    {"brave", "com.brave.browser"},
    {"com.brave.browser", "com.brave.browser"},
    {"microsoft-edge", "com.microsoft.edgemac"},
    {"microsoft-edge-stable", "com.microsoft.edgemac"},
    {"msedge", "com.microsoft.edgemac"},
    {"com.microsoft.edge", "com.microsoft.edgemac"},
    {"opera", "com.operasoftware.opera"},
    {"com.opera.opera", "com.operasoftware.opera"},
    {"vivaldi-stable", "com.vivaldi.vivaldi"},
    {"vivaldi", "com.vivaldi.vivaldi"},
    {"vivaldi-bin", "com.vivaldi.vivaldi"},
    {"com.vivaldi.vivaldi", "com.vivaldi.vivaldi"},
    // Password managers.
    {"bitwarden", "com.bitwarden.desktop"},
    {"com.bitwarden.desktop", "com.bitwarden.desktop"},
    {"1password", "com.1password.1password"},
    {"com.1password.1password", "com.1password.1password"},
    {"keepassxc", "org.keepassxc.keepassxc"},
    {"org.keepassxc.keepassxc", "org.keepassxc.keepassxc"},
    {"keepass2", "keepass.exe"},
    {"keepass", "keepass.exe"},
    {"enpass", "in.sinew.Enpass-Desktop"},
    {"nordpass", "com.nordpass.macos.NordPass"},
    // Mail.
    {"thunderbird", "org.mozilla.thunderbird"},
    {"thunderbird-esr", "org.mozilla.thunderbird"},
    {"thunderbird-bin", "org.mozilla.thunderbird"},
    {"org.mozilla.thunderbird", "org.mozilla.thunderbird"},
    // Chat.
    {"slack", "com.tinyspeck.slackmacgap"},
    {"com.slack.slack", "com.tinyspeck.slackmacgap"},
    {"discord", "com.hnc.discord"},
    {"com.discordapp.discord", "com.hnc.discord"},
    {"telegram-desktop", "org.telegram.desktop"},
    {"telegramdesktop", "org.telegram.desktop"},
    {"org.telegram.desktop", "org.telegram.desktop"},
    {"signal", "org.whispersystems.signal-desktop"},
    {"signal-desktop", "org.whispersystems.signal-desktop"},
    {"org.signal.signal", "org.whispersystems.signal-desktop"},
    {"teams", "com.microsoft.teams"},
    {"teams-for-linux", "com.microsoft.teams"},
    {"whatsapp-for-linux", "net.whatsapp.whatsapp"},
    {"com.github.eneshecan.whatsappforlinux", "net.whatsapp.whatsapp"},
    {"wasistlos", "net.whatsapp.whatsapp"},  // the same client under its later name
    {"com.github.xeco23.wasistlos", "net.whatsapp.whatsapp"},
    // Notes and code.
    {"notion-app", "notion.id"},
    {"notion-app-enhanced", "notion.id"},
    {"obsidian", "md.obsidian"},
    {"md.obsidian.obsidian", "md.obsidian"},
    {"code", "com.microsoft.vscode"},
    {"code-oss", "com.microsoft.vscode"},
    {"com.visualstudio.code", "com.microsoft.vscode"},
    {"code-insiders", "com.microsoft.vscodeinsiders"},
    {"vscodium", "com.vscodium"},
    {"codium", "com.vscodium"},
    {"com.vscodium.codium", "com.vscodium"},
    {"cursor", "com.todesktop.230313mzl4w4u92"},
    {"windsurf", "com.exafunction.windsurf"},
    {"zed", "dev.zed.zed"},
    {"zeditor", "dev.zed.zed"},
    {"dev.zed.zed", "dev.zed.zed"},
    {"sublime_text", "com.sublimetext.4"},
    {"sublime-text", "com.sublimetext.4"},
    {"com.sublimetext.three", "com.sublimetext.4"},
    // Word processors: LibreOffice Writer by its window class and desktop file (its executable is
    // every LibreOffice program's).
    {"libreoffice-writer", "libreoffice-writer"},
    // File managers and desktops (the Finder's place) and panels and docks (the Dock's).
    {"nautilus", "com.apple.finder"},
    {"org.gnome.nautilus", "com.apple.finder"},
    {"thunar", "com.apple.finder"},
    {"xfdesktop", "com.apple.finder"},
    {"caja", "com.apple.finder"},
    {"nemo", "com.apple.finder"},
    {"nemo-desktop", "com.apple.finder"},
    {"pcmanfm", "com.apple.finder"},
    {"pcmanfm-qt", "com.apple.finder"},
    {"dolphin", "com.apple.finder"},
    {"org.kde.dolphin", "com.apple.finder"},
    {"spacefm", "com.apple.finder"},
    {"gnome-shell", "com.apple.dock"},
    {"plasmashell", "com.apple.dock"},
    {"xfce4-panel", "com.apple.dock"},
    {"wrapper-2.0", "com.apple.dock"},  // the Xfce panel's plugin windows
    {"mate-panel", "com.apple.dock"},
    {"lxpanel", "com.apple.dock"},
    {"lxqt-panel", "com.apple.dock"},
    {"tint2", "com.apple.dock"},
    {"plank", "com.apple.dock"},
    {"cairo-dock", "com.apple.dock"},
    {"docky", "com.apple.dock"},
    {"latte-dock", "com.apple.dock"},
}};

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::optional<std::string> lookup(std::string_view name) {
  auto key = lower(name);
  if (key.ends_with(".desktop")) key.resize(key.size() - 8);
  if (key.empty()) return std::nullopt;
  // JetBrains IDEs name their windows "jetbrains-<product>"; the tables take "com.jetbrains.<product>".
  if (key.starts_with("jetbrains-") && key.size() > 10) return "com.jetbrains." + key.substr(10);
  const auto it = std::find_if(kAppIds.begin(), kAppIds.end(), [&](const AppIdRow& r) { return r.name == key; });
  if (it == kAppIds.end()) return std::nullopt;
  return std::string(it->id);
}

}  // namespace

std::size_t app_id_table_size() { return kAppIds.size(); }

std::optional<std::string> table_app_id(const LinuxAppNames& names) {
  for (const auto* name : {&names.desktop_id, &names.wm_class, &names.wm_instance, &names.executable}) {
    if (auto id = lookup(*name)) return id;
  }
  return std::nullopt;
}

}  // namespace linux_impl
}  // namespace vireth::platform
