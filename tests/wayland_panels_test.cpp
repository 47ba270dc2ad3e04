// The floating panels under a real Wayland compositor the test starts itself (sway, headless): a
// panel is a layer surface placed where
// asked, moved where asked, and never takes the keyboard from the window that has it. Where the
// panel is, the compositor's own picture of the screen (grim) tells.
#include <gtest/gtest.h>

#include <gdk/gdkwayland.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "platform/linux_shell.h"
#include "platform/png_image.h"
#include "test_fixtures.h"
#include "wayland_session.h"

namespace vireth {
namespace {

using namespace std::chrono_literals;
// A headless compositor's seat has no keyboard, and without one no window is given the keyboard
// focus: a virtual keyboard (wtype's, waiting a minute without typing) becomes the seat's for as
// long as this lives.
class SeatKeyboard {
 public:
  SeatKeyboard() {
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      execlp("wtype", "wtype", "-s", "60000", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~SeatKeyboard() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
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
  testing::WaylandSession session;
  VIRETH_REQUIRE_WAYLAND_SESSION(session);
  if (!testing::find_program({"/usr/bin/wtype"})) VIRETH_SKIP_OR_FAIL_IN_CI("wtype is not installed (scripts/install-deps installs it)");
  SeatKeyboard keyboard;
  // The toolkit wants a runtime folder of this program's own (the compositor's is its user's).
  const char* run = std::getenv("XDG_RUNTIME_DIR");
  ASSERT_NE(run, nullptr);
  std::filesystem::create_directories(run);
  chmod(run, 0700);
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
  const std::string file = (session.runtime / "screen.png").string();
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
