// The Linux implementation of the platform services.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop_session.h"
#include "platform/platform.h"

namespace vireth::platform {

std::unique_ptr<Platform> make_linux_platform();

namespace linux_impl {
// Readers over the system's text files, exposed so tests can feed them fixtures.
std::optional<std::string> cpu_brand_from_cpuinfo(std::string_view cpuinfo);
std::optional<std::uint32_t> physical_cores_from_cpuinfo(std::string_view cpuinfo);
// The processors online that the calling thread may run on (its affinity mask, as a container's
// or taskset's limit sets it); 0 when the system cannot tell.
std::uint32_t usable_processors();
std::optional<std::string> version_from_os_release(std::string_view os_release);
// The distribution's NAME ("Debian GNU/Linux"); nothing when absent or empty.
std::optional<std::string> name_from_os_release(std::string_view os_release);
// One language from the locale variables (LANGUAGE, LC_ALL, LC_MESSAGES, LANG in that order),
// "de_CH.UTF-8" giving "de_CH"; "C" and "POSIX" name no language.
std::vector<std::string> languages_from_environment();
// The locale of the region's formats: LC_ALL, else LC_MONETARY, else LANG, trimmed; "C" and
// "POSIX" (with or without a codeset) name none.
std::optional<std::string> formats_locale_from_environment();
std::optional<bool> lid_closed_from_folder(const std::filesystem::path& lid_folder);
// The program's resources for its executable's folder: "resources" in that folder (a copied
// tree), else `installed` relative to it (an install), else `source` (a build in its tree).
std::filesystem::path resources_for_program_folder(const std::filesystem::path& folder,
                                                   const std::filesystem::path& installed,
                                                   const std::filesystem::path& source);

// The names a window's application goes by on Linux: its desktop-file id (_GTK_APPLICATION_ID or
// _KDE_NET_WM_DESKTOP_FILE), the class and instance of WM_CLASS, and the executable's file name.
struct LinuxAppNames {
  std::string desktop_id, wm_class, wm_instance, executable;
};
// The id the text layer's application tables give the same application (the browsers, password
// managers, mail, chat and code programs they name, and the file managers and panels for the
// desktop shells), taken from the first of the names, in the order above, that the data table
// knows (ASCII case ignored, a ".desktop" suffix dropped); none when it knows none.
std::optional<std::string> table_app_id(const LinuxAppNames& names);
std::size_t app_id_table_size();

// The subrole the text layer reads for an accessible of AT-SPI role `role_name` ("password text",
// "entry", ...) with these object attributes and child icon names: "AXSecureTextField" for a
// password field, "AXSearchField" for a search entry (a web search box, or a GTK search entry by
// its find icon); none otherwise.
std::optional<std::string> subrole_of(std::string_view role_name, const std::map<std::string, std::string>& attributes,
                                      const std::vector<std::string>& child_icons);
// Whether a power supply under `power_supply_root` (/sys/class/power_supply) has the type
// "Battery"; a missing root means none.
std::expected<bool, std::string> battery_in(const std::filesystem::path& power_supply_root);
// Whether the computer runs on mains power: false only when a supply of type "Battery" reports
// the status "Discharging"; no supply at all is a desktop on mains.
bool mains_power_in(const std::filesystem::path& power_supply_root);
// Called once on the main thread after GTK is initialised, before the main loop runs: from then on
// the accessibility bus, which GTK's bridge for the program's own windows shares with the
// desktop's readers, is dispatched by the main loop only, and AT-SPI is started here, on the main
// thread (see linux/atspi_session.cpp).
void dispatch_accessibility_on_main_loop();
// On the main thread: `handle` (GTK's handling of a key event in one of the program's windows)
// with the AT-SPI lock held. For each key, GTK's accessibility bridge asks the registry whether an
// assistive technology takes it, and for that call moves the accessibility bus and the
// applications' connections onto a main context of its own and then onto the default one,
// replacing each connection's main-loop glue: a reader on another thread sending over one
// meanwhile would use the freed glue. The connections go back onto AT-SPI's own context after.
void handle_key_event_beside_readers(const std::function<void()>& handle);
// Called once at start, before the program's threads run: the C library's allocator keeps a
// few heap arenas for all of them instead of one for each of the first threads to allocate
// (linux/process_memory.cpp).
void limit_heap_arenas();
// Called once at start, before the program's threads run (it sets an environment variable): the
// web processes' script engine collects the pages' garbage after a few megabytes of allocation
// instead of a browser's tens (linux/process_memory.cpp).
void limit_script_heaps();
// Hands the pages that the C library's allocator holds free, in every arena, back to the system:
// called when the program goes idle again after work (an activity's end, the main window closed),
// so that an idle program does not keep the peak of what it last did.
void release_free_memory();
// The opener over GIO's default applications (linux/opener.cpp).
std::unique_ptr<Opener> make_gio_opener();
// Shortcuts in a Wayland session. The key listener over the desktop's GlobalShortcuts portal on
// the bus at `bus_address` (empty: the session bus): each grab binds the combination there, and
// the portal's activation and deactivation of it are its press and release, for the grab's
// handler and every watch (which sees nothing else). It is trusted while the portal answers.
std::unique_ptr<KeyListener> make_portal_key_listener(std::string bus_address);
// The portal's listener where the portal answers on first use, else `fallback`.
std::unique_ptr<KeyListener> make_wayland_key_listener(std::string bus_address, std::unique_ptr<KeyListener> fallback);
// The trigger a combination is offered to the portal with ("CTRL+ALT+space", "LOGO+SHIFT+a");
// empty for keys the portal cannot name.
std::string portal_trigger_of(KeyChord chord);

// The desktop's own shortcut, where no portal binds the program's: `command` run on `chord`.
// sway's configuration line ("bindsym Ctrl+Alt+space exec vireth --toggle-transcription") and
// GNOME's accelerator ("<Control><Alt>space"); empty for keys they cannot name.
std::string sway_binding_line(KeyChord chord, std::string_view command);
std::string gnome_accelerator(KeyChord chord);
// The steps that set it up on the session's desktop, in its words; empty outside Wayland.
std::string desktop_shortcut_steps(const DesktopSession& session, KeyChord chord, std::string_view command);
// Adds (or, for a shortcut that already runs `command`, changes) GNOME's custom shortcut named
// `name` in its media-keys settings, keeping the user's other custom shortcuts; its settings
// path, or why it could not. `store` is the settings store written (a GSettingsBackend*); none:
// the desktop's own.
std::expected<std::string, std::string> add_gnome_custom_shortcut(std::string_view name, std::string_view command,
                                                                  KeyChord chord, void* store = nullptr);

}  // namespace linux_impl

}  // namespace vireth::platform
