// The floating panels under a real Wayland compositor the test starts itself (sway, headless, as
// a user of its own since it refuses to run as root): a panel is a layer surface placed where
// asked, moved where asked, and never takes the keyboard from the window that has it. Where the
// panel is, the compositor's own picture of the screen (grim) tells.
#include <gtest/gtest.h>

#include <gdk/gdkwayland.h>
#include <gtk/gtk.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "platform/linux_shell.h"
#include "platform/png_image.h"
#include "test_fixtures.h"

namespace vireth {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kUser = "viretht";

std::optional<std::string> program(const char* name) {
  for (const char* folder : {"/usr/bin/", "/usr/sbin/", "/bin/"})
    if (access((std::string(folder) + name).c_str(), X_OK) == 0) return std::string(folder) + name;
  return std::nullopt;
}

// sway headless, as the test's own user, with its runtime folder under /var/tmp (where root's
// clients reach its socket).
class Sway {
 public:
  Sway() {
    const auto sway = program("sway");
    if (!sway || !program("grim") || !program("runuser") || !program("wtype")) {
      why = "sway, grim or wtype is not installed (scripts/install-deps installs them)";
      return;
    }
    if (!getpwnam(kUser) && std::system((std::string("useradd -M ") + kUser + " >/dev/null 2>&1").c_str()) != 0) {
      why = std::string("the user ") + kUser + " could not be made";
      return;
    }
    const passwd* user = getpwnam(kUser);
    if (!user) {
      why = std::string("no user ") + kUser;
      return;
    }
    char pattern[] = "/var/tmp/vireth-wl-XXXXXX";
    if (!mkdtemp(pattern)) {
      why = "no runtime folder";
      return;
    }
    runtime = pattern;
    chown(runtime.c_str(), user->pw_uid, user->pw_gid);
    chmod(runtime.c_str(), 0700);
    const std::string config = runtime + "/config";
    std::ofstream(config) << "xwayland disable\n"
                             "output HEADLESS-1 resolution 800x600 position 0 0 scale 1\n"
                             "default_border none\n"
                             "output * background #000000 solid_color\n";
    chown(config.c_str(), user->pw_uid, user->pw_gid);
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // runuser ends sway on its way out
      const std::string run = "XDG_RUNTIME_DIR=" + runtime;
      execl("/usr/sbin/runuser", "runuser", "-u", kUser, "--", "env", run.c_str(), "WLR_BACKENDS=headless",
            "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman", "WAYLAND_DISPLAY=", sway->c_str(), "-c", config.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (fs::exists(runtime + "/wayland-1")) {
        ok = give_keyboard();
        if (!ok) why = "wtype gave the seat no keyboard (scripts/install-deps installs wtype)";
        return;
      }
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = 0;
        break;
      }
      std::this_thread::sleep_for(20ms);
    }
    why = "sway did not start";
  }
  ~Sway() {
    if (keyboard_ > 0) {
      kill(keyboard_, SIGTERM);
      waitpid(keyboard_, nullptr, 0);
    }
    if (pid_ > 0) {
      kill(-pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (!runtime.empty()) fs::remove_all(runtime);
  }

  bool ok = false;
  std::string why, runtime;

 private:
  // A headless compositor's seat has no keyboard, and without one no window is given the
  // keyboard focus: a virtual keyboard (wtype's, waiting a minute without typing) is the seat's.
  bool give_keyboard() {
    if (!program("wtype")) return false;
    keyboard_ = fork();
    if (keyboard_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
      setenv("WAYLAND_DISPLAY", "wayland-1", 1);
      execlp("wtype", "wtype", "-s", "60000", static_cast<char*>(nullptr));
      _exit(127);
    }
    return keyboard_ > 0;
  }

  pid_t pid_ = 0, keyboard_ = 0;
};

// The screen as the compositor shows it.
std::optional<platform::TrayImage> screen_picture(const std::string& file) {
  gchar* argv[] = {const_cast<gchar*>("grim"), const_cast<gchar*>(file.c_str()), nullptr};
  gint status = 0;
  if (!g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr, &status, nullptr) ||
      status != 0)
    return std::nullopt;
  auto picture = platform::read_png(file);
  if (!picture) return std::nullopt;
  return std::move(*picture);
}

struct Box {
  int left = -1, top = -1, right = -1, bottom = -1;  // inclusive; -1 when nothing matched
  bool operator==(const Box&) const = default;
};

// Where the pixels of colour (r, g, b) are.
Box box_of(const platform::TrayImage& p, int r, int g, int b) {
  Box box;
  for (std::uint32_t y = 0; y < p.height; ++y)
    for (std::uint32_t x = 0; x < p.width; ++x) {
      const auto* px = &p.rgba[(y * p.width + x) * 4];
      if (std::abs(px[0] - r) > 8 || std::abs(px[1] - g) > 8 || std::abs(px[2] - b) > 8) continue;
      const int xi = static_cast<int>(x), yi = static_cast<int>(y);
      if (box.left < 0 || xi < box.left) box.left = xi;
      if (box.right < xi) box.right = xi;
      if (box.top < 0) box.top = yi;
      box.bottom = yi;
    }
  return box;
}

// Runs the toolkit's loop until `done` holds or the deadline passes; whether it held.
bool pump_until(const std::function<bool()>& done, std::chrono::seconds limit = 15s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (done()) return true;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

GtkWidget* coloured(const char* css_colour) {
  GtkWidget* area = gtk_drawing_area_new();
  g_signal_connect(area, "draw", G_CALLBACK(+[](GtkWidget* w, cairo_t* cr, gpointer colour) -> gboolean {
                     GdkRGBA c;
                     gdk_rgba_parse(&c, static_cast<const char*>(colour));
                     gdk_cairo_set_source_rgba(cr, &c);
                     cairo_rectangle(cr, 0, 0, gtk_widget_get_allocated_width(w), gtk_widget_get_allocated_height(w));
                     cairo_fill(cr);
                     return TRUE;
                   }),
                   const_cast<char*>(css_colour));
  return area;
}

TEST(WaylandPanels, APanelIsPlacedWhereAskedAndLeavesTheKeyboardAlone) {
  Sway sway;
  if (!sway.ok) VIRETH_SKIP_OR_FAIL_IN_CI("no Wayland compositor: " << sway.why);
  setenv("XDG_RUNTIME_DIR", sway.runtime.c_str(), 1);
  setenv("WAYLAND_DISPLAY", "wayland-1", 1);
  setenv("GDK_BACKEND", "wayland", 1);
  unsetenv("DISPLAY");
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "GTK did not reach the compositor";
  ASSERT_TRUE(GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default()));

  // The user's window, which has the keyboard.
  GtkWidget* editor = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(editor), coloured("#2040a0"));
  gtk_widget_show_all(editor);
  ASSERT_TRUE(pump_until([&] { return gtk_window_is_active(GTK_WINDOW(editor)); })) << "the editor never got the keyboard";

  auto panels = platform::make_gtk_panels();
  ASSERT_TRUE(panels->create_panel({"overlay", "Overlay", 120, 40, std::pair{300.0, 200.0}}));
  gtk_container_add(GTK_CONTAINER(panels->toolkit_window("overlay")), coloured("#ff00ff"));
  ASSERT_TRUE(panels->set_size("overlay", 120, 40));
  ASSERT_TRUE(panels->show("overlay"));
  const std::string file = sway.runtime + "/screen.png";
  Box seen_at;
  const auto placed_at = [&](Box want) {
    return pump_until([&] {
      const auto picture = screen_picture(file);
      if (picture) seen_at = box_of(*picture, 255, 0, 255);
      return seen_at == want;
    }, 10s);
  };
  const auto where = [&] {
    return std::to_string(seen_at.left) + "," + std::to_string(seen_at.top) + " to " + std::to_string(seen_at.right) + "," +
           std::to_string(seen_at.bottom);
  };
  EXPECT_TRUE(placed_at({300, 200, 419, 239})) << "the panel is not at 300,200 but at " << where();
  const auto inner = panels->inner_position("overlay");
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->x, 300);
  EXPECT_EQ(inner->y, 200);

  // Moved where asked.
  ASSERT_TRUE(panels->set_position("overlay", 40, 500));
  EXPECT_TRUE(placed_at({40, 500, 159, 539})) << "the panel did not move to 40,500 but is at " << where();

  // The keyboard stayed with the editor throughout.
  pump_until([] { return false; }, 1s);
  EXPECT_TRUE(gtk_window_is_active(GTK_WINDOW(editor)));
  const auto key = panels->is_key_window("overlay");
  ASSERT_TRUE(key);
  EXPECT_FALSE(*key);

  // Asked to take the keyboard (the card's text field), it gets it; given up, the editor has it again.
  ASSERT_TRUE(panels->set_key_window("overlay", true));
  EXPECT_TRUE(pump_until([&] { return panels->is_key_window("overlay").value_or(false); })) << "the panel got no keyboard";
  ASSERT_TRUE(panels->set_key_window("overlay", false));
  EXPECT_TRUE(pump_until([&] { return gtk_window_is_active(GTK_WINDOW(editor)) != FALSE; }))
      << "the editor did not get the keyboard back";
  panels.reset();
  gtk_widget_destroy(editor);
}

}  // namespace
}  // namespace vireth
