// The desktop's own shortcuts where no portal binds the program's: the words each desktop is told
// in, and GNOME's custom shortcut written into its media-keys settings (an in-memory store here,
// with the desktop's installed schemas).
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux.h"
#include "test_fixtures.h"

namespace vireth::platform {
namespace {

constexpr KeyChord kCtrlAltSpace{0x4 | 0x8, 56};            // Ctrl+Alt+Space
constexpr KeyChord kRightSidesF5{0x80 | 0x40 | 0x20, 40};  // right Ctrl+Shift+Super+F5
constexpr KeyChord kMouseButton{0x4, 109};

TEST(DesktopShortcuts, EachDesktopIsToldInItsOwnWords) {
  EXPECT_EQ(linux_impl::sway_binding_line(kCtrlAltSpace, "vireth --toggle-transcription"),
            "bindsym Ctrl+Alt+space exec vireth --toggle-transcription");
  EXPECT_EQ(linux_impl::sway_binding_line(kRightSidesF5, "vireth --toggle-command"), "bindsym Ctrl+Shift+Mod4+F5 exec vireth --toggle-command");
  EXPECT_EQ(linux_impl::gnome_accelerator(kCtrlAltSpace), "<Control><Alt>space");
  EXPECT_EQ(linux_impl::gnome_accelerator(kRightSidesF5), "<Control><Shift><Super>F5");
  EXPECT_EQ(linux_impl::sway_binding_line(kMouseButton, "x"), "");
  EXPECT_EQ(linux_impl::gnome_accelerator(kMouseButton), "");

  const auto wayland = [](Compositor c, const char* desktop) {
    DesktopSession s;
    s.kind = SessionKind::Wayland;
    s.compositor = c;
    s.desktop = desktop;
    return s;
  };
  const struct {
    DesktopSession session;
    const char* says;
  } cases[] = {
      {wayland(Compositor::Wlroots, "sway"),
       "Add this line to ~/.config/sway/config and run swaymsg reload: bindsym Ctrl+Alt+space exec vireth --toggle-transcription"},
      {wayland(Compositor::Gnome, "ubuntu:GNOME"),
       "Open Settings › Keyboard › View and Customise Shortcuts › Custom Shortcuts, choose Add Shortcut, name it Vireth, enter the "
       "command vireth --toggle-transcription and set the keys Ctrl+Alt+space."},
      {wayland(Compositor::Kde, "KDE"), "The shortcut is registered with KDE Plasma; change its keys in System Settings › Shortcuts."},
      {wayland(Compositor::Wlroots, "Hyprland"),
       "Add a key binding to your compositor's configuration that runs vireth --toggle-transcription on Ctrl+Alt+space."},
      {DesktopSession{}, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(linux_impl::desktop_shortcut_steps(c.session, kCtrlAltSpace, "vireth --toggle-transcription"), c.says) << c.session.desktop;
}

class GnomeShortcut : public ::testing::Test {
 protected:
  void SetUp() override {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source ? g_settings_schema_source_lookup(source, "org.gnome.settings-daemon.plugins.media-keys", TRUE) : nullptr;
    if (!schema) VIRETH_SKIP_OR_FAIL_IN_CI("GNOME's media-keys schema is not installed (scripts/install-deps installs gnome-settings-daemon-common)");
    g_settings_schema_unref(schema);
    store = g_memory_settings_backend_new();
  }
  void TearDown() override {
    if (store) g_object_unref(store);
  }
  std::vector<std::string> listed() {
    GSettings* keys = g_settings_new_with_backend("org.gnome.settings-daemon.plugins.media-keys", store);
    gchar** paths = g_settings_get_strv(keys, "custom-keybindings");
    std::vector<std::string> out;
    for (gchar** p = paths; *p; ++p) out.emplace_back(*p);
    g_strfreev(paths);
    g_object_unref(keys);
    return out;
  }
  std::string entry(const std::string& path, const char* key) {
    GSettings* e = g_settings_new_with_backend_and_path("org.gnome.settings-daemon.plugins.media-keys.custom-keybinding", store,
                                                        path.c_str());
    gchar* v = g_settings_get_string(e, key);
    std::string out = v;
    g_free(v);
    g_object_unref(e);
    return out;
  }
  GSettingsBackend* store = nullptr;
};

TEST_F(GnomeShortcut, IsAddedBesideTheUsersOwnAndChangedRatherThanAddedTwice) {
  // The user's own custom shortcut, at the path GNOME's Settings would have given it.
  const std::string own = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/";
  GSettings* keys = g_settings_new_with_backend("org.gnome.settings-daemon.plugins.media-keys", store);
  const gchar* first[] = {own.c_str(), nullptr};
  ASSERT_TRUE(g_settings_set_strv(keys, "custom-keybindings", first));
  g_object_unref(keys);
  GSettings* e = g_settings_new_with_backend_and_path("org.gnome.settings-daemon.plugins.media-keys.custom-keybinding", store,
                                                      own.c_str());
  g_settings_set_string(e, "command", "firefox");
  g_object_unref(e);

  const auto added = linux_impl::add_gnome_custom_shortcut("Vireth", "vireth --toggle-transcription", kCtrlAltSpace, store);
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(listed(), (std::vector<std::string>{own, *added}));
  EXPECT_EQ(entry(*added, "name"), "Vireth");
  EXPECT_EQ(entry(*added, "command"), "vireth --toggle-transcription");
  EXPECT_EQ(entry(*added, "binding"), "<Control><Alt>space");
  EXPECT_EQ(entry(own, "command"), "firefox");

  // Added again with other keys: the same entry, with the new keys.
  const auto again = linux_impl::add_gnome_custom_shortcut("Vireth", "vireth --toggle-transcription", kRightSidesF5, store);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *added);
  EXPECT_EQ(listed().size(), 2u);
  EXPECT_EQ(entry(*added, "binding"), "<Control><Shift><Super>F5");

  // Another command is another entry.
  const auto command = linux_impl::add_gnome_custom_shortcut("Vireth Command Mode", "vireth --toggle-command", kRightSidesF5, store);
  ASSERT_TRUE(command);
  EXPECT_NE(*command, *added);
  EXPECT_EQ(listed().size(), 3u);

  EXPECT_FALSE(linux_impl::add_gnome_custom_shortcut("Vireth", "vireth --cancel", kMouseButton, store));
  EXPECT_EQ(listed().size(), 3u);
}

}  // namespace
}  // namespace vireth::platform
