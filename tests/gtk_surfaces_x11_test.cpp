// The shell's GTK surfaces in this process under an Xvfb of the test's own: the panels report a
// change of the desktop's theme, and the main window's show logs what it cannot do and waits for
// its page, at most a few seconds.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <chrono>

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
    if (!session_->ok) GTEST_SKIP() << "no X11 session: " << session_->error;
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

}  // namespace
}  // namespace vireth
