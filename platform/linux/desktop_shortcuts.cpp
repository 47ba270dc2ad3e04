// The desktop's own shortcuts, for Wayland desktops without the GlobalShortcuts portal: the steps
// that set one up on the desktop in use, in its own words (a sway configuration line, GNOME's
// Settings path), and on GNOME the custom shortcut itself, written into the media-keys settings
// the desktop reads its custom shortcuts from.
#include <X11/Xlib.h>
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include <algorithm>
#include <vector>

#include "linux/key_symbols.h"
#include "platform/linux.h"

namespace vireth::platform::linux_impl {
namespace {

constexpr const char* kMediaKeys = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* kCustomKey = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr const char* kCustomFolder = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";

std::string key_name(KeyChord chord) {
  const KeySym sym = keysym_of_key(chord.key);
  const char* name = sym ? XKeysymToString(sym) : nullptr;
  return name ? name : "";
}

// The modifiers as a desktop names them, in the order Ctrl, Alt, Shift, Super.
std::string modifier_words(KeyChord chord, const char* ctrl, const char* alt, const char* shift, const char* super,
                           const char* between) {
  std::string out;
  const auto add = [&](std::uint32_t bits, const char* word) {
    if (chord.modifiers & bits) out += std::string(word) + between;
  };
  add(0x84, ctrl);
  add(0x108, alt);
  add(0x42, shift);
  add(0x21, super);
  return out;
}

}  // namespace

std::string sway_binding_line(KeyChord chord, std::string_view command) {
  const std::string key = key_name(chord);
  if (key.empty()) return {};
  return "bindsym " + modifier_words(chord, "Ctrl", "Alt", "Shift", "Mod4", "+") + key + " exec " + std::string(command);
}

std::string gnome_accelerator(KeyChord chord) {
  const std::string key = key_name(chord);
  if (key.empty()) return {};
  return modifier_words(chord, "<Control>", "<Alt>", "<Shift>", "<Super>", "") + key;
}

std::string desktop_shortcut_steps(const DesktopSession& session, KeyChord chord, std::string_view command) {
  const std::string keys = modifier_words(chord, "Ctrl", "Alt", "Shift", "Super", "+") + key_name(chord);
  const std::string run(command);
  if (session.kind != SessionKind::Wayland) return {};
  switch (session.compositor) {
    case Compositor::Kde:
      return "The shortcut is registered with KDE Plasma; change its keys in System Settings › Shortcuts.";
    case Compositor::Gnome:
      return "Open Settings › Keyboard › View and Customise Shortcuts › Custom Shortcuts, choose Add Shortcut, name it "
             "Vireth, enter the command " + run + " and set the keys " + keys + ".";
    case Compositor::Wlroots:
      if (session.desktop.find("sway") != std::string::npos)
        return "Add this line to ~/.config/sway/config and run swaymsg reload: " + sway_binding_line(chord, command);
      [[fallthrough]];
    default:
      return "Add a key binding to your compositor's configuration that runs " + run + " on " + keys + ".";
  }
}

std::expected<std::string, std::string> add_gnome_custom_shortcut(std::string_view name, std::string_view command,
                                                                  KeyChord chord, void* store) {
  auto* backend = static_cast<GSettingsBackend*>(store);
  const auto open = [backend](const char* schema, const char* path) {
    if (backend) return path ? g_settings_new_with_backend_and_path(schema, backend, path) : g_settings_new_with_backend(schema, backend);
    return path ? g_settings_new_with_path(schema, path) : g_settings_new(schema);
  };
  const std::string accelerator = gnome_accelerator(chord);
  if (accelerator.empty()) return std::unexpected(std::string("this key cannot be a GNOME shortcut"));
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* list_schema = source ? g_settings_schema_source_lookup(source, kMediaKeys, TRUE) : nullptr;
  GSettingsSchema* entry_schema = source ? g_settings_schema_source_lookup(source, kCustomKey, TRUE) : nullptr;
  const bool installed = list_schema && entry_schema;
  if (list_schema) g_settings_schema_unref(list_schema);
  if (entry_schema) g_settings_schema_unref(entry_schema);
  if (!installed) return std::unexpected(std::string("GNOME's shortcut settings are not installed (gnome-settings-daemon-common)"));

  GSettings* keys = open(kMediaKeys, nullptr);
  gchar** paths = g_settings_get_strv(keys, "custom-keybindings");
  std::vector<std::string> list;
  for (gchar** p = paths; p && *p; ++p) list.emplace_back(*p);
  g_strfreev(paths);

  // A shortcut that already runs this command is changed, not added again; the user's other
  // shortcuts are left as they are.
  std::string path;
  for (const auto& existing : list) {
    GSettings* entry = open(kCustomKey, existing.c_str());
    gchar* runs = g_settings_get_string(entry, "command");
    const bool same = std::string_view(runs) == command;
    g_free(runs);
    g_object_unref(entry);
    if (same) {
      path = existing;
      break;
    }
  }
  if (path.empty()) {
    for (int n = 0; path.empty(); ++n) {
      const std::string candidate = std::string(kCustomFolder) + "vireth" + std::to_string(n) + "/";
      if (std::find(list.begin(), list.end(), candidate) == list.end()) path = candidate;
    }
    list.push_back(path);
  }
  GSettings* entry = open(kCustomKey, path.c_str());
  const bool written = g_settings_set_string(entry, "name", std::string(name).c_str()) &&
                       g_settings_set_string(entry, "command", std::string(command).c_str()) &&
                       g_settings_set_string(entry, "binding", accelerator.c_str());
  std::vector<const gchar*> strv;
  for (const auto& p : list) strv.push_back(p.c_str());
  strv.push_back(nullptr);
  const bool listed = written && g_settings_set_strv(keys, "custom-keybindings", strv.data());
  g_settings_sync();
  g_object_unref(entry);
  g_object_unref(keys);
  if (!listed) return std::unexpected(std::string("GNOME's shortcut settings could not be written"));
  return path;
}

}  // namespace vireth::platform::linux_impl
