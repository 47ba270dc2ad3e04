// The shell's GTK surfaces in this process under an Xvfb of the test's own: the panels report a
// change of the desktop's theme, and the main window's show logs what it cannot do.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include "shell/lib/gtk_shell.h"
#include "core/logging/log.h"
#include "platform/linux_shell.h"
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

TEST_F(GtkSurfaces, TheMainWindowsShowLogsAMissingWindowAndShowsAnExistingOne) {
  log::Capture logs{log::Level::debug};
  shell_->show_main_window();  // before the window exists
  EXPECT_TRUE(logs.contains(log::Level::error, "vireth_app_lib", "Main window not found. Webview labels: []"));
  shell_->create_main_window({}, [] {});
  shell_->show_main_window();
  ASSERT_TRUE(shell_->main_window_facts());
  EXPECT_TRUE(shell_->main_window_facts()->visible);
  EXPECT_EQ(logs.records("vireth_app_lib").size(), 1u) << "the show of an existing window logs nothing";
}

}  // namespace
}  // namespace vireth
