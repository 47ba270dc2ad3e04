// Tests of the Linux application ids and subroles: the data table from a window's names to the
// ids the application tables use, and the AT-SPI facts that make a field secure or a search box.
#include <gtest/gtest.h>

#include "platform/linux.h"

namespace vireth::platform::linux_impl {
namespace {

TEST(LinuxAppIds, TheWindowsNamesGiveTheTablesId) {
  const struct {
    const char* what;
    LinuxAppNames names;
    std::optional<std::string> id;
  } cases[] = {
      {"Chrome by WM_CLASS", {"", "Google-chrome", "google-chrome", "chrome"}, "com.google.chrome"},
      {"Chrome Beta", {"", "Google-chrome-beta", "google-chrome-beta", "chrome"}, "com.google.chrome.beta"},
      {"Chromium from Debian", {"", "Chromium", "chromium", "chromium"}, "org.chromium.chromium"},
      {"Firefox ESR", {"", "firefox-esr", "Navigator", "firefox-esr"}, "org.mozilla.firefox"},
      {"Firefox as a flatpak", {"org.mozilla.firefox.desktop", "", "", ""}, "org.mozilla.firefox"},
      {"Edge", {"", "Microsoft-edge", "microsoft-edge", "msedge"}, "com.microsoft.edgemac"},
      {"KeePassXC by its desktop file", {"org.keepassxc.KeePassXC.desktop", "KeePassXC", "keepassxc", ""},
       "org.keepassxc.keepassxc"},
      {"KeePass 2 (its table row is the other platform's)", {"", "KeePass2", "KeePass2", "mono"}, "keepass.exe"},
      {"1Password", {"", "1Password", "1password", "1password"}, "com.1password.1password"},
      {"Enpass keeps its id's capitals", {"", "Enpass", "Enpass", "Enpass"}, "in.sinew.Enpass-Desktop"},
      {"Thunderbird", {"", "thunderbird", "Mail", "thunderbird"}, "org.mozilla.thunderbird"},
      {"Slack", {"", "Slack", "slack", "slack"}, "com.tinyspeck.slackmacgap"},
      {"Teams for Linux", {"", "teams-for-linux", "teams-for-linux", "teams-for-linux"}, "com.microsoft.teams"},
      {"WhatsApp as a flatpak", {"com.github.eneshecan.WhatsAppForLinux.desktop", "", "", ""}, "net.whatsapp.whatsapp"},
      {"WhatsApp's client under its later name", {"com.github.xeco23.WasIstLos.desktop", "Wasistlos", "wasistlos", "wasistlos"},
       "net.whatsapp.whatsapp"},
      {"Notion", {"", "notion-app", "notion-app", "notion-app"}, "notion.id"},
      {"VS Code by its executable only", {"", "", "", "code"}, "com.microsoft.vscode"},
      {"a JetBrains IDE", {"", "jetbrains-pycharm", "jetbrains-pycharm", "java"}, "com.jetbrains.pycharm"},
      {"Telegram", {"org.telegram.desktop", "TelegramDesktop", "telegram-desktop", "Telegram"}, "org.telegram.desktop"},
      {"LibreOffice Writer", {"libreoffice-writer.desktop", "libreoffice-writer", "libreoffice", "soffice.bin"},
       "libreoffice-writer"},
      {"LibreOffice Calc is not Writer", {"", "libreoffice-calc", "libreoffice", "soffice.bin"}, std::nullopt},
      {"Nautilus", {"org.gnome.Nautilus", "Org.gnome.Nautilus", "org.gnome.Nautilus", "nautilus"}, "com.apple.finder"},
      {"the Xfce desktop", {"", "Xfdesktop", "xfdesktop", "xfdesktop"}, "com.apple.finder"},
      {"the Xfce panel", {"", "Xfce4-panel", "xfce4-panel", "xfce4-panel"}, "com.apple.dock"},
      {"the desktop file id comes first", {"firefox.desktop", "Google-chrome", "", ""}, "org.mozilla.firefox"},
      {"an editor the tables do not name", {"org.xfce.mousepad", "Mousepad", "mousepad", "mousepad"}, std::nullopt},
      {"a bare prefix", {"", "jetbrains-", "", ""}, std::nullopt},
      {"nothing known", {"", "", "", ""}, std::nullopt},
      {".desktop alone", {".desktop", "", "", ""}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(table_app_id(c.names), c.id) << c.what;
  EXPECT_EQ(app_id_table_size(), 100u);
}

TEST(LinuxSubroles, PasswordAndSearchFields) {
  using Attributes = std::map<std::string, std::string>;
  const struct {
    const char* role;
    Attributes attributes;
    std::vector<std::string> icons;
    std::optional<std::string> subrole;
  } cases[] = {
      {"password text", {}, {}, "AXSecureTextField"},
      {"text", {{"toolkit", "gtk"}}, {"edit-find-symbolic"}, "AXSearchField"},  // a GTK search entry
      {"entry", {}, {"edit-find"}, "AXSearchField"},
      {"entry", {{"xml-roles", "searchbox"}}, {}, "AXSearchField"},  // role="searchbox" in a page
      {"entry", {{"xml-roles", "combobox searchbox"}}, {}, "AXSearchField"},
      {"entry", {{"text-input-type", "search"}}, {}, "AXSearchField"},  // <input type="search">
      {"entry", {{"xml-roles", "searchboxes"}}, {}, std::nullopt},
      {"entry", {{"text-input-type", "email"}}, {}, std::nullopt},
      {"text", {{"toolkit", "gtk"}}, {"edit-clear-symbolic"}, std::nullopt},
      {"landmark", {{"xml-roles", "search"}}, {}, std::nullopt},  // a search region, not a field
      {"push button", {}, {"edit-find-symbolic"}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(subrole_of(c.role, c.attributes, c.icons), c.subrole) << c.role;
}

}  // namespace
}  // namespace vireth::platform::linux_impl
