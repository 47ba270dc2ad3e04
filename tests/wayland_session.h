// A Wayland desktop of the test's own: sway on its headless back end, run as the unprivileged user
// "viretht" (sway refuses to run as root) in a runtime folder under /var/tmp that both users reach,
// and a session bus of its own (through which the accessibility bus starts on demand). The test's
// own programs (root's) reach the compositor through WAYLAND_DISPLAY set to the socket's full path,
// so they keep runtime folders of their own. Everything started here is stopped by the destructor.
#pragma once

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "x11_session.h"

namespace vireth::testing {

class WaylandSession {
 public:
  static constexpr const char* kUser = "viretht";

  // `config` is added to the compositor's configuration (bindings, outputs).
  explicit WaylandSession(const std::string& config = "") {
    namespace fs = std::filesystem;
    const auto sway = find_program({"/usr/bin/sway"});
    const auto runuser = find_program({"/usr/sbin/runuser", "/sbin/runuser"});
    const auto dbus = find_program({"/usr/bin/dbus-daemon"});
    if (!sway || !runuser || !dbus) {
      error = "sway, runuser or dbus-daemon is not installed (scripts/install-deps installs sway, util-linux and dbus)";
      return;
    }
    if (geteuid() == 0 && !getpwnam(kUser) && std::system((std::string("useradd -M ") + kUser + " 2>/dev/null").c_str()) != 0) {
      error = std::string("the user ") + kUser + " the compositor runs as could not be made";
      return;
    }
    const passwd* user = getpwnam(kUser);
    if (!user) {
      error = std::string("no user ") + kUser + " to run the compositor as";
      return;
    }
    // This machine's /tmp is private to root: the compositor's user could not reach a folder there.
    char pattern[] = "/var/tmp/vireth-wl-XXXXXX";
    if (!mkdtemp(pattern)) {
      error = "no runtime folder under /var/tmp";
      return;
    }
    runtime = pattern;
    if (chown(pattern, user->pw_uid, user->pw_gid) != 0 || chmod(pattern, 0700) != 0) {
      error = "the runtime folder could not be given to " + std::string(kUser);
      return;
    }
    const fs::path conf = runtime / "sway.conf";
    {
      std::ofstream out(conf);
      out << "xwayland disable\n"
             "output HEADLESS-1 resolution 1280x800\n"
             "default_border none\n"
          << config << "\n";
    }
    (void)chown(conf.c_str(), user->pw_uid, user->pw_gid);
    const std::string log = (runtime / "sway.log").string();
    if (!compositor.start({*runuser, "-u", kUser, "--", "/usr/bin/env", "XDG_RUNTIME_DIR=" + runtime.string(),
                           "WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman",
                           "HOME=" + runtime.string(), *sway, "-c", conf.string()},
                          false, -1, log)) {
      error = "sway did not start";
      return;
    }
    // The socket is ready once the compositor has written its IPC socket too.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < until && (display.empty() || ipc.empty())) {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(runtime, ec)) {
        const std::string name = e.path().filename().string();
        if (name.starts_with("wayland-") && !name.ends_with(".lock") && e.is_socket(ec)) display = e.path().string();
        if (name.starts_with("sway-ipc.") && e.is_socket(ec)) ipc = e.path().string();
      }
      if (compositor.wait_exit(std::chrono::milliseconds(50))) break;
    }
    if (display.empty() || ipc.empty()) {
      error = "sway made no Wayland socket; its log:\n" + read_log();
      return;
    }
    // The test's programs keep their own runtime folder; they find the compositor by the socket's path.
    setenv("WAYLAND_DISPLAY", display.c_str(), 1);
    setenv("SWAYSOCK", ipc.c_str(), 1);
    setenv("XDG_SESSION_TYPE", "wayland", 1);
    setenv("XDG_CURRENT_DESKTOP", "sway", 1);
    setenv("GDK_BACKEND", "wayland", 1);
    unsetenv("DISPLAY");
    unsetenv("AT_SPI_BUS_ADDRESS");
    unsetenv("NO_AT_BRIDGE");
    const std::string bus = "unix:path=" + (runtime / "bus").string();
    if (!session_bus.start({*dbus, "--session", "--nofork", "--print-address=3", "--address=" + bus}, false, 3)) {
      error = "dbus-daemon did not start";
      return;
    }
    const auto address = session_bus.report_line(std::chrono::seconds(10));
    if (!address) {
      error = "dbus-daemon reported no address";
      return;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
    ok = true;
  }
  ~WaylandSession() {
    session_bus.stop();
    compositor.stop();
    std::error_code ignored;
    if (!runtime.empty()) std::filesystem::remove_all(runtime, ignored);
  }
  WaylandSession(const WaylandSession&) = delete;
  WaylandSession& operator=(const WaylandSession&) = delete;

  // A command to the compositor (swaymsg's words): its exit status.
  int command(const std::string& words) const {
    return std::system(("swaymsg -s '" + ipc + "' " + words + " >/dev/null 2>&1").c_str());
  }
  // The compositor's output as the PNG `file` (grim), whether it was written.
  bool screenshot(const std::filesystem::path& file) const {
    std::filesystem::create_directories(file.parent_path());
    return std::system(("grim '" + file.string() + "' 2>/dev/null").c_str()) == 0;
  }
  std::string read_log() const {
    std::ifstream in(runtime / "sway.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  bool ok = false;
  std::string error;
  std::filesystem::path runtime;
  std::string display, ipc;  // the sockets' full paths
  Child compositor, session_bus;
};

}  // namespace vireth::testing

// Skips the running test when `session` (a WaylandSession) could not start, saying why; in CI,
// where scripts/install-deps has installed sway and the session bus, it fails the test instead.
#define VIRETH_REQUIRE_WAYLAND_SESSION(session)                                              \
  do {                                                                                       \
    if (!(session).ok) VIRETH_SKIP_OR_FAIL_IN_CI("no Wayland session: " << (session).error); \
  } while (false)
