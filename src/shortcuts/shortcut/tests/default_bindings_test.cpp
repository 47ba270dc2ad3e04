// The built-in key bindings against the binding parser: on Linux none of the defaults is a chord
// the common desktops already take.
#include <gtest/gtest.h>

#include "core/settings/defaults.h"
#include "shortcuts/shortcut/hotkey.h"

namespace vireth::settings {
namespace {

// What the common Linux desktops bind out of the box (GNOME, KDE Plasma, Xfce, Cinnamon, MATE and
// Openbox, read from their default key files): a default of ours among them never fires there.
TEST(BuiltinDefaults, LinuxBindingsAvoidTheDesktopsOwnShortcuts) {
  const char* taken[] = {
      "alt+space",        // window menu (Mutter, Xfwm, Muffin, Marco, Openbox), KRunner (Plasma)
      "super+space",      // next input source (GNOME)
      "shift+super+space",  // previous input source (GNOME)
      "alt+f1", "alt+f2", "alt+f3", "alt+f4", "alt+tab", "shift+alt+tab", "alt+escape", "alt+print",
      "ctrl+alt+t", "ctrl+alt+l", "ctrl+alt+d", "ctrl+alt+f", "ctrl+alt+delete", "ctrl+alt+escape", "ctrl+alt+tab",
      "ctrl+alt+left", "ctrl+alt+right", "ctrl+alt+up", "ctrl+alt+down", "ctrl+shift+escape",
      "super+p", "super+e", "super+r", "super+d", "super+l", "super+a", "super+v", "super+tab", "alt+super+s",
  };
  const auto linux_bindings = default_bindings(platform_binding_chords(platform::OsFamily::Linux));
  ASSERT_EQ(linux_bindings.size(), 5u);
  for (const auto& [id, binding] : linux_bindings) {
    EXPECT_EQ(binding.default_binding, binding.current_binding) << id;
    // A Linux keyboard labels the key Alt, and the pages show the chord as it is written.
    EXPECT_EQ(binding.current_binding.find("option"), std::string::npos) << id << " is " << binding.current_binding;
    const auto ours = shortcut::parse_hotkey(binding.current_binding);
    ASSERT_TRUE(ours) << binding.current_binding;
    for (const char* chord : taken) {
      EXPECT_NE(*ours, *shortcut::parse_hotkey(chord)) << id << " is " << binding.current_binding << ", taken as " << chord;
    }
  }
  // Only the chord changes; a reset of one binding uses the same table.
  EXPECT_EQ(linux_bindings.at("transcribe").name, "Transcribe");
  EXPECT_EQ(default_binding("transcribe", platform_binding_chords(platform::OsFamily::Linux))->current_binding,
            linux_bindings.at("transcribe").current_binding);
  // macOS keeps the built-in chords.
  EXPECT_EQ(default_bindings(platform_binding_chords(platform::OsFamily::MacOS)), default_bindings());
  EXPECT_EQ(default_bindings().at("transcribe").current_binding, "option+space");
}

}  // namespace
}  // namespace vireth::settings
