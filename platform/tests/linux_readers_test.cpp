// Tests of the Linux readers over /proc, os-release, locale variables and the lid folder and the power supplies,
// and of where the program finds its resources.
#include <sched.h>

#include <cstdlib>
#include <map>
#include <fstream>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/desktop_session.h"
#include "platform/linux.h"

namespace vireth::platform::linux_impl {
namespace {

constexpr std::string_view kTwoSocketCpuinfo =
    "processor\t: 0\nmodel name\t: Intel(R) Xeon(R) CPU E5-2680 v4 @ 2.40GHz\nphysical id\t: 0\ncore id\t: 0\n\n"
    "processor\t: 1\nmodel name\t: Intel(R) Xeon(R) CPU E5-2680 v4 @ 2.40GHz\nphysical id\t: 0\ncore id\t: 0\n\n"
    "processor\t: 2\nmodel name\t: Intel(R) Xeon(R) CPU E5-2680 v4 @ 2.40GHz\nphysical id\t: 0\ncore id\t: 1\n\n"
    "processor\t: 3\nmodel name\t: Intel(R) Xeon(R) CPU E5-2680 v4 @ 2.40GHz\nphysical id\t: 1\ncore id\t: 0\n";

TEST(LinuxCpuinfo, BrandIsTheFirstModelNameAndCoresCountDistinctPackageCorePairs) {
  EXPECT_EQ(cpu_brand_from_cpuinfo(kTwoSocketCpuinfo), "Intel(R) Xeon(R) CPU E5-2680 v4 @ 2.40GHz");
  EXPECT_EQ(physical_cores_from_cpuinfo(kTwoSocketCpuinfo), 3u);
  EXPECT_EQ(cpu_brand_from_cpuinfo("processor : 0\nmodel name :\n"), std::nullopt);
  EXPECT_EQ(physical_cores_from_cpuinfo("processor : 0\nmodel name : x\n"), std::nullopt);
}

// VERSION_ID and NAME with or without quotes: the system check names the distribution and its
// version ("Debian GNU/Linux 12"), not the kernel's family.
// A process limited to some processors (taskset, a container's cpuset) counts only those.
TEST(LinuxProcessors, OnlyTheProcessorsTheThreadMayRunOnCount) {
  cpu_set_t saved;
  ASSERT_EQ(::sched_getaffinity(0, sizeof(saved), &saved), 0);
  const auto all = usable_processors();
  EXPECT_EQ(all, static_cast<std::uint32_t>(CPU_COUNT(&saved)));
  int first = 0;
  while (!CPU_ISSET(first, &saved)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof(one), &one), 0);
  EXPECT_EQ(usable_processors(), 1u);
  ASSERT_EQ(::sched_setaffinity(0, sizeof(saved), &saved), 0);
  EXPECT_EQ(usable_processors(), all);
}

TEST(LinuxOsRelease, VersionIdAndNameWithOrWithoutQuotes) {
  const struct {
    std::string_view text;
    std::optional<std::string> version, name;
  } cases[] = {
      {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n", "12",
       "Debian GNU/Linux"},
      {"VERSION_ID=22.04\n", "22.04", std::nullopt},
      {"NAME=Fedora Linux\nVERSION_ID=39\n", "39", "Fedora Linux"},
      {"VERSION_ID=''\nNAMED=x\nNAME=''\n", std::nullopt, std::nullopt},
      {"NAME=Arch\n", std::nullopt, "Arch"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(version_from_os_release(c.text), c.version) << c.text;
    EXPECT_EQ(name_from_os_release(c.text), c.name) << c.text;
  }
}

TEST(LinuxLocale, LanguageListComesBeforeTheLocaleAndCIsNoLanguage) {
  ::setenv("LANGUAGE", "de_CH:fr", 1);
  ::setenv("LC_ALL", "", 1);
  ::setenv("LC_MESSAGES", "", 1);
  ::setenv("LANG", "en_GB.UTF-8", 1);
  EXPECT_EQ(languages_from_environment(), (std::vector<std::string>{"de_CH", "fr", "en_GB"}));
  ::setenv("LANGUAGE", "", 1);
  ::setenv("LANG", "C.UTF-8", 1);
  EXPECT_TRUE(languages_from_environment().empty());
  ::unsetenv("LANG");
}

TEST(LinuxLocale, FormatsLocaleFollowsLcAllThenMonetaryThenLang) {
  ::setenv("LC_ALL", "", 1);
  ::setenv("LC_MONETARY", " en_GB.UTF-8 ", 1);
  ::setenv("LANG", "en_US.UTF-8", 1);
  EXPECT_EQ(formats_locale_from_environment(), "en_GB.UTF-8");
  ::setenv("LC_ALL", "de_CH.UTF-8@euro", 1);
  EXPECT_EQ(formats_locale_from_environment(), "de_CH.UTF-8@euro");
  ::setenv("LC_ALL", "C.UTF-8", 1);
  EXPECT_EQ(formats_locale_from_environment(), std::nullopt);
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MONETARY");
  ::unsetenv("LANG");
  EXPECT_EQ(formats_locale_from_environment(), std::nullopt);
}

TEST(LinuxLid, ReadsTheStateFile) {
  const auto root = std::filesystem::path(std::getenv("HOME")) / "lid";
  std::filesystem::remove_all(root);
  EXPECT_EQ(lid_closed_from_folder(root), std::nullopt);
  std::filesystem::create_directories(root / "LID0");
  std::ofstream(root / "LID0" / "state") << "state:      closed\n";
  EXPECT_EQ(lid_closed_from_folder(root), true);
  std::ofstream(root / "LID0" / "state") << "state:      open\n";
  EXPECT_EQ(lid_closed_from_folder(root), false);
}

// Power-supply folders as the kernel lays them out: one folder per supply with a "type" file.
TEST(LinuxBattery, AnySupplyOfTypeBatteryMakesALaptop) {
  const auto base = std::filesystem::path(std::getenv("HOME")) / "power_supply";
  const struct {
    const char* name;
    std::vector<std::pair<const char*, const char*>> supplies;  // folder, type file ("" none)
    bool laptop;
  } cases[] = {
      {"desktop: mains only", {{"AC", "Mains\n"}}, false},
      {"laptop", {{"AC", "Mains\n"}, {"BAT0", "Battery\n"}}, true},
      {"a mouse battery is a USB supply", {{"hid-mouse", "USB\n"}}, false},
      {"supply without a type file", {{"BAT1", ""}}, false},
      {"no supplies at all", {}, false},
  };
  for (const auto& c : cases) {
    const auto root = base / c.name;
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    for (const auto& [folder, type] : c.supplies) {
      std::filesystem::create_directories(root / folder);
      if (*type) std::ofstream(root / folder / "type") << type;
    }
    EXPECT_EQ(battery_in(root), c.laptop) << c.name;
  }
  EXPECT_EQ(battery_in(base / "missing"), false);
}

// The power source from the same folders: only a battery that says it is discharging means the
// computer runs on it.
TEST(LinuxBattery, OnlyADischargingBatteryMeansBatteryPower) {
  const auto base = std::filesystem::path(std::getenv("HOME")) / "power_source";
  const struct {
    const char* name;
    std::vector<std::tuple<const char*, const char*, const char*>> supplies;  // folder, type, status ("" none)
    bool mains;
  } cases[] = {
      {"discharging battery", {{"AC", "Mains\n", ""}, {"BAT0", "Battery\n", "Discharging\n"}}, false},
      {"charging battery", {{"AC", "Mains\n", ""}, {"BAT0", "Battery\n", "Charging\n"}}, true},
      {"full battery", {{"BAT0", "Battery\n", "Full\n"}}, true},
      {"a discharging mouse is no power source", {{"hid-mouse", "USB\n", "Discharging\n"}}, true},
      {"no supplies at all", {}, true},
  };
  for (const auto& c : cases) {
    const auto root = base / c.name;
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    for (const auto& [folder, type, status] : c.supplies) {
      std::filesystem::create_directories(root / folder);
      std::ofstream(root / folder / "type") << type;
      if (*status) std::ofstream(root / folder / "status") << status;
    }
    EXPECT_EQ(mains_power_in(root), c.mains) << c.name;
  }
  EXPECT_TRUE(mains_power_in(base / "missing"));
}

// A copied tree's "resources" beside the program wins; an install's data folder is found from the
// program's folder by the relative path, whatever the prefix; a build in its tree falls back to the
// source tree's folder.
TEST(LinuxResources, FoundBesideTheProgramUnderItsPrefixOrInTheSourceTree) {
  const auto root = std::filesystem::path(testing::TempDir()) / "resources-lookup";
  std::filesystem::remove_all(root);
  const auto program = root / "prefix" / "lib" / "vireth";
  std::filesystem::create_directories(program);
  const std::filesystem::path installed = "../../share/vireth/resources", source = "/source/resources";
  EXPECT_EQ(resources_for_program_folder(program, installed, source), source);
  std::filesystem::create_directories(root / "prefix" / "share" / "vireth" / "resources");
  EXPECT_EQ(resources_for_program_folder(program, installed, source), root / "prefix" / "share" / "vireth" / "resources");
  std::filesystem::create_directories(program / "resources");
  EXPECT_EQ(resources_for_program_folder(program, installed, source), program / "resources");
  std::filesystem::remove_all(root);
}

TEST(LinuxDesktopSession, KindAndCompositorFromTheSessionsVariables) {
  using platform::Compositor;
  using platform::SessionKind;
  struct Case {
    std::map<std::string, std::string> env;
    SessionKind kind;
    Compositor compositor;
  };
  const std::vector<Case> cases = {
      {{}, SessionKind::NoDisplay, Compositor::NotWayland},
      {{{"DISPLAY", ":0"}, {"XDG_CURRENT_DESKTOP", "GNOME"}}, SessionKind::X11, Compositor::NotWayland},
      {{{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "KDE"}}, SessionKind::Wayland, Compositor::Kde},
      // Ubuntu's session names itself first; the family is the first name that is known.
      {{{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}, {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}},
       SessionKind::Wayland, Compositor::Gnome},
      {{{"WAYLAND_DISPLAY", "wayland-1"}, {"XDG_CURRENT_DESKTOP", "sway"}}, SessionKind::Wayland, Compositor::Wlroots},
      // sway started by hand sets no desktop name, only its socket.
      {{{"WAYLAND_DISPLAY", "wayland-1"}, {"SWAYSOCK", "/run/user/1000/sway-ipc.sock"}}, SessionKind::Wayland,
       Compositor::Wlroots},
      // The session type alone says Wayland, even before the display variable is exported.
      {{{"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "Hyprland"}}, SessionKind::Wayland,
       Compositor::Wlroots},
      {{{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "Enlightenment"}}, SessionKind::Wayland,
       Compositor::Other},
  };
  for (const auto& c : cases) {
    const auto session = platform::desktop_session_from([&](std::string_view name) -> std::optional<std::string> {
      const auto found = c.env.find(std::string(name));
      if (found == c.env.end()) return std::nullopt;
      return found->second;
    });
    const auto line = platform::describe_session(session);
    EXPECT_EQ(session.kind, c.kind) << line;
    EXPECT_EQ(session.compositor, c.compositor) << line;
  }
}

TEST(LinuxDesktopSession, TheLogLineNamesTheCompositorAndBothDisplays) {
  const auto session = platform::desktop_session_from([](std::string_view name) -> std::optional<std::string> {
    if (name == "WAYLAND_DISPLAY") return "wayland-1";
    if (name == "DISPLAY") return ":0";
    if (name == "XDG_CURRENT_DESKTOP") return "sway";
    return std::nullopt;
  });
  EXPECT_EQ(platform::describe_session(session),
            "wayland session on wlroots (desktop \"sway\", display wayland-1, XWayland :0)");
}

}  // namespace
}  // namespace vireth::platform::linux_impl
