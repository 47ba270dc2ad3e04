// The Linux platform's services: /proc, sysconf, /etc/os-release, the XDG folders and the
// locale variables.
#include <glib.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

#include "platform/desktop_session.h"
#include "platform/linux.h"
#include "linux/wayland_input.h"
#include "platform/typing_tools.h"

#ifndef VIRETH_SOURCE_RESOURCES
#define VIRETH_SOURCE_RESOURCES ""
#endif
#ifndef VIRETH_INSTALLED_RESOURCES
#define VIRETH_INSTALLED_RESOURCES "../../share/vireth/resources"
#endif

namespace vireth::platform {
namespace linux_impl {
namespace {

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Calls `each(key, value)` for every "key : value" line of a /proc style text.
template <class F>
void for_each_field(std::string_view text, F&& each) {
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const auto line = text.substr(start, end - start);
    start = end + 1;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) {
      each(std::string_view{}, std::string_view{});  // a blank line separates processors
      continue;
    }
    each(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
  }
}

std::string env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

std::optional<std::string> cpu_brand_from_cpuinfo(std::string_view cpuinfo) {
  std::optional<std::string> brand;
  for_each_field(cpuinfo, [&](std::string_view key, std::string_view value) {
    if (!brand && key == "model name" && !value.empty()) brand = std::string(value);
  });
  return brand;
}

std::uint32_t usable_processors() {
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  cpu_set_t mask;
  CPU_ZERO(&mask);
  const int allowed = ::sched_getaffinity(0, sizeof(mask), &mask) == 0 ? CPU_COUNT(&mask) : 0;
  if (online <= 0) return allowed > 0 ? static_cast<std::uint32_t>(allowed) : 0;
  if (allowed <= 0) return static_cast<std::uint32_t>(online);
  return static_cast<std::uint32_t>(std::min<long>(online, allowed));
}

std::optional<std::uint32_t> physical_cores_from_cpuinfo(std::string_view cpuinfo) {
  std::set<std::pair<std::string, std::string>> cores;
  std::string package, core;
  bool any_core_id = false;
  auto close_processor = [&] {
    if (!core.empty()) cores.insert({package, core});
    package.clear();
    core.clear();
  };
  for_each_field(cpuinfo, [&](std::string_view key, std::string_view value) {
    if (key.empty()) {
      close_processor();
    } else if (key == "physical id") {
      package = std::string(value);
    } else if (key == "core id") {
      core = std::string(value);
      any_core_id = true;
    }
  });
  close_processor();
  if (!any_core_id || cores.empty()) return std::nullopt;
  return static_cast<std::uint32_t>(cores.size());
}

namespace {

// The value of `key` in an os-release text, quotes removed and trimmed; nothing when absent or empty.
std::optional<std::string> os_release_value(std::string_view os_release, std::string_view key) {
  std::size_t start = 0;
  while (start < os_release.size()) {
    auto end = os_release.find('\n', start);
    if (end == std::string_view::npos) end = os_release.size();
    auto line = trim(os_release.substr(start, end - start));
    start = end + 1;
    if (!line.starts_with(key) || line.substr(key.size(), 1) != "=") continue;
    auto value = line.substr(key.size() + 1);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    value = trim(value);
    if (value.empty()) return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> version_from_os_release(std::string_view os_release) {
  return os_release_value(os_release, "VERSION_ID");
}

std::optional<std::string> name_from_os_release(std::string_view os_release) { return os_release_value(os_release, "NAME"); }

std::vector<std::string> languages_from_environment() {
  std::vector<std::string> out;
  auto add = [&](std::string_view value) {
    value = value.substr(0, value.find_first_of(".@"));
    if (value.empty() || value == "C" || value == "POSIX") return;
    for (const auto& known : out) {
      if (known == value) return;
    }
    out.emplace_back(value);
  };
  const std::string language = env_or_empty("LANGUAGE");
  std::string_view rest = language;
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    add(rest.substr(0, colon));
    if (colon == std::string_view::npos) break;
    rest = rest.substr(colon + 1);
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const std::string value = env_or_empty(name);
    if (!value.empty()) {
      add(value);
      break;
    }
  }
  return out;
}

std::optional<std::string> formats_locale_from_environment() {
  for (const char* name : {"LC_ALL", "LC_MONETARY", "LANG"}) {
    const std::string value = env_or_empty(name);
    const std::string_view trimmed = trim(value);
    if (trimmed.empty()) continue;
    const auto plain = trimmed.substr(0, trimmed.find('.'));
    if (plain == "C" || plain == "POSIX") return std::nullopt;
    return std::string(trimmed);
  }
  return std::nullopt;
}

std::optional<bool> lid_closed_from_folder(const std::filesystem::path& lid_folder) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(lid_folder, ec)) {
    const auto state = read_file(entry.path() / "state");
    if (!state) continue;
    if (state->find("closed") != std::string::npos) return true;
    if (state->find("open") != std::string::npos) return false;
  }
  return std::nullopt;
}

std::expected<bool, std::string> battery_in(const std::filesystem::path& power_supply_root) {
  std::error_code ec;
  if (!std::filesystem::exists(power_supply_root, ec)) return false;
  std::filesystem::directory_iterator supplies(power_supply_root, ec);
  if (ec) return std::unexpected(power_supply_root.string() + ": " + ec.message());
  for (const auto& entry : supplies) {
    const auto type = read_file(entry.path() / "type");
    if (type && trim(*type) == "Battery") return true;
  }
  return false;
}

bool mains_power_in(const std::filesystem::path& power_supply_root) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(power_supply_root, ec)) {
    const auto type = read_file(entry.path() / "type");
    const auto status = read_file(entry.path() / "status");
    if (type && status && trim(*type) == "Battery" && trim(*status) == "Discharging") return false;
  }
  return true;
}

std::filesystem::path resources_for_program_folder(const std::filesystem::path& folder,
                                                   const std::filesystem::path& installed,
                                                   const std::filesystem::path& source) {
  std::error_code ec;
  for (const auto& candidate : {folder / "resources", folder / installed})
    if (std::filesystem::is_directory(candidate, ec)) return candidate.lexically_normal();
  return source;
}

}  // namespace linux_impl

namespace {

class LinuxPaths final : public Paths {
 public:
  std::optional<std::filesystem::path> executable() const override {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || path.empty()) return std::nullopt;
    return path;
  }

  std::optional<std::filesystem::path> user_data_dir() const override {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg == '/') return std::filesystem::path(xdg) / "vireth";
    const char* home = std::getenv("HOME");
    if (home && *home == '/') return std::filesystem::path(home) / ".local" / "share" / "vireth";
    return std::nullopt;
  }

  std::optional<std::filesystem::path> user_state_dir() const override {
    const char* xdg = std::getenv("XDG_STATE_HOME");
    if (xdg && *xdg == '/') return std::filesystem::path(xdg) / "vireth";
    const char* home = std::getenv("HOME");
    if (home && *home == '/') return std::filesystem::path(home) / ".local" / "state" / "vireth";
    return std::nullopt;
  }

  std::filesystem::path resources_dir() const override {
    const auto exe = executable();
    if (!exe) return VIRETH_SOURCE_RESOURCES;
    return linux_impl::resources_for_program_folder(exe->parent_path(), VIRETH_INSTALLED_RESOURCES,
                                                    VIRETH_SOURCE_RESOURCES);
  }

  std::optional<std::filesystem::path> user_folder(UserFolder folder) const override {
    static constexpr struct {
      GUserDirectory directory;
      const char* name;
    } kFolders[] = {{G_USER_DIRECTORY_DOCUMENTS, "Documents"}, {G_USER_DIRECTORY_DOWNLOAD, "Downloads"},
                    {G_USER_DIRECTORY_DESKTOP, "Desktop"}};
    const auto& which = kFolders[static_cast<int>(folder)];
    if (const char* set = g_get_user_special_dir(which.directory); set && *set == '/') return std::filesystem::path(set);
    const char* home = std::getenv("HOME");
    if (home && *home == '/') return std::filesystem::path(home) / which.name;
    return std::nullopt;
  }
};

class LinuxMachine final : public Machine {
 public:
  std::optional<std::string> cpu_brand() const override {
    const auto text = linux_impl::read_file("/proc/cpuinfo");
    return text ? linux_impl::cpu_brand_from_cpuinfo(*text) : std::nullopt;
  }
  std::optional<std::uint32_t> physical_cores() const override {
    const auto text = linux_impl::read_file("/proc/cpuinfo");
    return text ? linux_impl::physical_cores_from_cpuinfo(*text) : std::nullopt;
  }
  std::optional<std::uint64_t> memory_bytes() const override {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long size = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || size <= 0) return std::nullopt;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size);
  }
  std::uint32_t online_processors() const override { return linux_impl::usable_processors(); }
  OsFamily os_family() const override { return OsFamily::Linux; }
  std::string_view os_name() const override { return "linux"; }
  std::string_view arch() const override {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#else
    return "unknown";
#endif
  }
  std::optional<std::string> os_version() const override {
    auto text = linux_impl::read_file("/etc/os-release");
    if (!text) text = linux_impl::read_file("/usr/lib/os-release");
    return text ? linux_impl::version_from_os_release(*text) : std::nullopt;
  }
  std::string os_product_name() const override {
    auto text = linux_impl::read_file("/etc/os-release");
    if (!text) text = linux_impl::read_file("/usr/lib/os-release");
    auto name = text ? linux_impl::name_from_os_release(*text) : std::nullopt;
    return name ? std::move(*name) : std::string("Linux");
  }
  std::optional<bool> lid_closed() const override {
    return linux_impl::lid_closed_from_folder("/proc/acpi/button/lid");
  }
  std::expected<bool, std::string> has_battery() const override {
    return linux_impl::battery_in("/sys/class/power_supply");
  }
  bool on_mains_power() const override { return linux_impl::mains_power_in("/sys/class/power_supply"); }
};

class LinuxLocale final : public Locale {
 public:
  std::vector<std::string> preferred_languages() const override {
    return linux_impl::languages_from_environment();
  }
  std::optional<std::string> current_locale() const override {
    return linux_impl::formats_locale_from_environment();
  }
};

}  // namespace

std::unique_ptr<Audio> make_linux_audio();  // linux/audio_choice.cpp
namespace linux_impl {
std::unique_ptr<Keyboard> make_x11_keyboard();     // linux/keyboard.cpp
std::unique_ptr<Pointer> make_x11_pointer();       // linux/pointer.cpp
std::unique_ptr<Pasteboard> make_x11_clipboard();  // linux/clipboard.cpp
std::unique_ptr<Desktop> make_linux_desktop();     // linux/desktop.cpp
std::unique_ptr<ScreenCapture> make_linux_screen_capture();  // linux/screen_capture.cpp
std::unique_ptr<KeyListener> make_x11_key_listener();  // linux/key_grabs.cpp
std::unique_ptr<ProcessActivity> make_linux_activity();  // linux/session.cpp
std::unique_ptr<Permissions> make_linux_permissions(Audio& audio, KeyListener& keys);  // linux/session.cpp
}  // namespace linux_impl

std::unique_ptr<Platform> make_linux_platform() {
  linux_impl::limit_heap_arenas();
  linux_impl::limit_script_heaps();
  Platform::Services services;
  services.paths = std::make_unique<LinuxPaths>();
  services.machine = std::make_unique<LinuxMachine>();
  services.locale = std::make_unique<LinuxLocale>();
  services.on_device_model = make_unavailable_on_device_model();
  services.audio = make_linux_audio();
  // A Wayland session types and pastes through its typing tools and wl-copy/wl-paste, also where
  // XWayland runs: XTest and the X11 selections reach X11 windows only (describe_input_paths says
  // so in the log).
  const auto session = current_desktop_session();
  const bool wayland = uses_wayland_input(session);
  services.keyboard = wayland ? linux_impl::make_tool_keyboard(session) : linux_impl::make_x11_keyboard();
  services.pointer = linux_impl::make_x11_pointer();
  services.pasteboard = wayland ? linux_impl::make_wl_clipboard() : linux_impl::make_x11_clipboard();
  services.desktop = linux_impl::make_linux_desktop();
  // A Wayland session's shortcuts go through the desktop's portal where it has one (X11 grabs
  // would see XWayland windows only); elsewhere through X11.
  if (current_desktop_session().kind == SessionKind::Wayland)
    services.key_listener = linux_impl::make_wayland_key_listener({}, linux_impl::make_x11_key_listener());
  else
    services.key_listener = linux_impl::make_x11_key_listener();
  services.activity = linux_impl::make_linux_activity();
  services.permissions = linux_impl::make_linux_permissions(*services.audio, *services.key_listener);
  services.opener = linux_impl::make_gio_opener();
  services.screen_capture = linux_impl::make_linux_screen_capture();
  return std::make_unique<Platform>(std::move(services));
}

}  // namespace vireth::platform
