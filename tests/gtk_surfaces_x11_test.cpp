// The shell's GTK surfaces in this process under an Xvfb of the test's own: the panels report a
// change of the desktop's theme, and the main window's show logs what it cannot do and waits for
// its page, at most a few seconds, and for its content's picture.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <functional>

#include "shell/program/gtk_shell.h"
#include "core/logging/log.h"
#include "platform/linux_shell.h"
#include "notification_server.h"
#include "x11_session.h"

namespace vireth {
namespace {

class GtkSurfaces : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    session_ = new testing::X11Session();
    if (!session_->ok) return;
    setenv("GDK_BACKEND", "x11", 1);
    auto made = shell::GtkShell::create();
    if (made) shell_ = made->release();
  }
  static void TearDownTestSuite() {
    delete shell_;
    delete session_;
  }
  void SetUp() override {
    VIRETH_REQUIRE_X11_SESSION(*session_);
    ASSERT_NE(shell_, nullptr) << "GTK did not open the display";
  }
  static inline testing::X11Session* session_ = nullptr;
  static inline shell::GtkShell* shell_ = nullptr;
};

TEST_F(GtkSurfaces, ThePanelsReportEachThemeChange) {
  auto panels = platform::make_gtk_panels();
  int changes = 0;
  panels->on_theme_changed([&] { ++changes; });
  GtkSettings* settings = gtk_settings_get_default();
  ASSERT_NE(settings, nullptr);
  gboolean dark = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
  g_object_set(settings, "gtk-application-prefer-dark-theme", !dark, nullptr);
  EXPECT_EQ(changes, 1);
  g_object_set(settings, "gtk-theme-name", "HighContrast", nullptr);
  EXPECT_EQ(changes, 2);
  // A later handler replaces the first; after the panels are gone nothing is called.
  int later = 0;
  panels->on_theme_changed([&] { ++later; });
  g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(later, 1);
  panels.reset();
  g_object_set(settings, "gtk-theme-name", "Adwaita", nullptr);
  EXPECT_EQ(later, 1);
}

// A notification's texts reach the desktop whatever bytes they hold: D-Bus carries UTF-8 only, and
// a damaged file's bytes in an error message are not (GLib refused the whole call with a CRITICAL).
TEST_F(GtkSurfaces, ANotificationWhoseTextIsNotUtf8StillReachesTheDesktop) {
  testing::NotificationServer desktop;
  ASSERT_TRUE(desktop.wait_owned(std::chrono::seconds(10)));
  const auto sent = shell_->notify("History \xff started afresh", "file is not a database: \xc3(\xfe");
  ASSERT_TRUE(sent.has_value()) << sent.error();
  const auto seen = desktop.wait_for("History \uFFFD started afresh", std::chrono::seconds(5));
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->body, "file is not a database: \uFFFD(\uFFFD");
}

// A show before the window's page has loaded waits for the page; once it has, a show is at once.
TEST_F(GtkSurfaces, TheMainWindowsShowLogsAMissingWindowAndShowsAnExistingOneOnceItsPageHasLoaded) {
  log::Capture logs{log::Level::debug};
  shell_->show_main_window("a test");  // before the window exists
  EXPECT_TRUE(logs.contains(log::Level::error, "vireth_app_lib", "Main window not found. Webview labels: []"));
  shell_->create_main_window({}, [] {});
  shell_->show_main_window("the tray");
  ASSERT_TRUE(shell_->main_window_facts());
  EXPECT_FALSE(shell_->main_window_facts()->visible);
  shell_->main_page_drawn();
  EXPECT_TRUE(shell_->main_window_facts()->visible);
  // The show of an existing window says only what asked for it: when asked, and when shown.
  EXPECT_EQ(logs.records("vireth_app_lib"),
            (std::vector<log::Record>{{log::Level::error, "vireth_app_lib", "Main window not found. Webview labels: []"},
                                      {log::Level::info, "vireth_app_lib", "Main window shown once its page has loaded (the tray)"},
                                      {log::Level::info, "vireth_app_lib", "Main window shown (the tray)"}}));
}

// A page that never loads does not keep the window hidden: it is shown after the wait, and says so.
TEST_F(GtkSurfaces, TheMainWindowIsShownAfterTheWaitWhenItsPageNeverLoads) {
  auto made = shell::GtkShell::create();
  ASSERT_TRUE(made);
  auto& shell = **made;
  log::Capture logs{log::Level::debug};
  shell.create_main_window({}, [] {});
  shell.show_main_window("a test");
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(shell::kPageWaitMs + 5000);
  while (!shell.main_window_facts()->visible && std::chrono::steady_clock::now() < until) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(10000);
  }
  EXPECT_TRUE(shell.main_window_facts()->visible);
  EXPECT_TRUE(logs.contains(log::Level::warn, "vireth_app_lib", "Main window shown before its page loaded (no page after 3000 ms)"));
}

// How many of the pixels of `window` on the screen are `rgb`.
long pixels_of(GtkWidget* window, unsigned long rgb) {
  Display* x = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  const Window w = gdk_x11_window_get_xid(gtk_widget_get_window(window));
  XWindowAttributes a{};
  if (!XGetWindowAttributes(x, w, &a) || a.map_state != IsViewable) return 0;
  XImage* image = XGetImage(x, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!image) return 0;
  long count = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x0 = 0; x0 < a.width; ++x0) count += (XGetPixel(image, x0, y) & 0xffffff) == rgb;
  XDestroyImage(image);
  return count;
}

// Runs the loop until `done` holds or `limit` has passed; whether it held.
bool loop_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < until) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(5000);
  }
  return done();
}

// The main window comes on the screen unpainted (the screen shows what it showed before) while its
// content shows no picture, one flat colour as a page view shows its page's background alone
// until the page's parts are painted; its first painting shows the content's picture.
// Content that never shows one does not keep the window unpainted: it is painted after the wait,
// and says so.
TEST_F(GtkSurfaces, TheShownMainWindowPaintsOnceItsContentShowsAPicture) {
  // Each case's colours are its own: an unpainted window shows what is under it, the windows of
  // the earlier tests and cases as they last stood.
  struct Case {
    const char* name;
    bool picture_comes;
    unsigned long flat, picture;  // 0xrrggbb
  };
  for (const Case c : {Case{"a picture comes", true, 0x203a5c, 0xc83c28}, Case{"no picture ever", false, 0x1c5c30, 0x9c28c8}}) {
    SCOPED_TRACE(c.name);
    auto made = shell::GtkShell::create();
    ASSERT_TRUE(made);
    auto& shell = **made;
    log::Capture logs{log::Level::debug};
    shell.create_main_window({}, [] {});
    auto* window = static_cast<GtkWidget*>(shell.main_window_handle());
    // One flat colour all over, and with the picture a square in the middle of it.
    struct Look {
      unsigned long flat, picture;
      bool shown = false;  // whether it has its picture yet
    } look{c.flat, c.picture};
    GtkWidget* content = gtk_drawing_area_new();
    g_signal_connect(content, "draw", G_CALLBACK(+[](GtkWidget* w, cairo_t* cr, gpointer data) -> gboolean {
                       const auto& look = *static_cast<const Look*>(data);
                       const auto source = [cr](unsigned long rgb) {
                         cairo_set_source_rgb(cr, (rgb >> 16) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0);
                       };
                       source(look.flat);
                       cairo_paint(cr);
                       if (!look.shown) return TRUE;
                       source(look.picture);
                       cairo_rectangle(cr, gtk_widget_get_allocated_width(w) / 4, gtk_widget_get_allocated_height(w) / 4,
                                       gtk_widget_get_allocated_width(w) / 2, gtk_widget_get_allocated_height(w) / 2);
                       cairo_fill(cr);
                       return TRUE;
                     }),
                     &look);
    gtk_container_add(GTK_CONTAINER(window), content);
    shell.main_page_drawn();
    shell.show_main_window("a test");
    // On the screen, and for a while not painted: neither the flat colour nor the picture.
    Display* x = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    const Window w = gdk_x11_window_get_xid(gtk_widget_get_window(window));
    ASSERT_TRUE(loop_until(
        [&] {
          XWindowAttributes a{};
          return XGetWindowAttributes(x, w, &a) && a.map_state == IsViewable;
        },
        std::chrono::seconds(5)));
    EXPECT_FALSE(loop_until([&] { return pixels_of(window, c.flat) > 0; }, std::chrono::milliseconds(300)))
        << "the window was painted before its content showed a picture";
    look.shown = c.picture_comes;
    EXPECT_TRUE(loop_until([&] { return pixels_of(window, c.flat) > 0; }, std::chrono::seconds(5)));
    EXPECT_EQ(pixels_of(window, c.picture) > 0, c.picture_comes) << "the window's first painting is not its content's picture";
    EXPECT_EQ(logs.contains(log::Level::warn, "vireth_app_lib", "Main window painted before its page showed (nothing after 3000 ms)"),
              !c.picture_comes);
    shell.hide_main_window();
    gtk_widget_destroy(window);
  }
}

}  // namespace
}  // namespace vireth
