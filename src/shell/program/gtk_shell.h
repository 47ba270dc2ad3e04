// The desktop shell on Linux: the GTK main loop on the main thread, the main window (hidden at
// start; a close only hides it), and notifications through the desktop's notification service on
// the session bus. The tray icon and the floating panels are the platform's (platform/tray.h,
// platform/panels.h).
//
// Thread rules: create, run and the window and tray calls on the main thread; post and quit from
// any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/program/window_place.h"

namespace vireth::shell {

// How long a first show of the main window waits for its page's first screen before it shows the
// window anyway.
inline constexpr int kPageWaitMs = 3000;

struct MainWindowSpec {
  std::string title = "Vireth";
  int width = 680;
  int height = 570;
  // What the window shows until its web view has drawn the page: the pages' own background
  // (web/src/styles/tokens.css), not the theme's light window colour.
  std::string background = "#0d0b0a";
  // Where it stood when the program last quit: its size (no smaller than the one above) and, when
  // that corner lies on a screen of the display, its place.
  std::optional<WindowPlace> place;
};

class GtkShell {
 public:
  // Fails when no display can be opened.
  static std::expected<std::unique_ptr<GtkShell>, std::string> create();
  ~GtkShell();
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  // The main window, hidden; `on_close` runs when the user closes it (it is hidden, not destroyed).
  void create_main_window(const MainWindowSpec& spec, std::function<void()> on_close);
  // Unminimises, shows and focuses the main window; before create_main_window it logs
  // "Main window not found. Webview labels: []" under "vireth_app_lib". Until its page shows
  // its first screen (main_page_drawn) the window waits for it, at most kPageWait, so that it
  // never appears blank: it is shown when the page has drawn, and each time it comes on the
  // screen its painting waits for its page view's picture, at most three seconds more. `reason`
  // (what asked for it) goes into the log line each showing writes, "Main window shown (reason)".
  void show_main_window(std::string_view reason);
  // Hides the main window (as its close button does), and forgets a show that waits for its page.
  void hide_main_window();
  // The main window's page shows its first screen, or the window shows no page (the loopback
  // host, or no page host at all).
  void main_page_drawn();
  // The main window as the toolkit's own object (a GtkWindow*), for the page host; null before
  // create_main_window.
  void* main_window_handle() const;
  // Whether the main window is shown, and whether it is shown with the keyboard focus; none
  // before create_main_window.
  struct MainWindowFacts {
    bool visible = false;
    bool focused = false;
  };
  std::optional<MainWindowFacts> main_window_facts() const;
  // Where the main window stood and how large it was the last time it was on the screen (the
  // spec's place until it is first shown); none before create_main_window or without either.
  std::optional<WindowPlace> main_window_place() const;
  // Whether the caller runs on the shell's main thread.
  bool on_main_thread() const;
  // The picture notifications show (a PNG file); none by default.
  void set_notification_icon(std::filesystem::path icon);
  // Posts a notification; fails when the notification service does not answer.
  std::expected<void, std::string> notify(std::string_view title, std::string_view body);

  // Runs `f` on the main thread.
  void post(std::function<void()> f);
  // Runs the loop until quit().
  void run();
  void quit();

 private:
  GtkShell() = default;
  struct State;
  // The window's painting, kept back while it waits for its content's first picture after a show
  // (gtk_shell.cpp says why), and let go again: with the picture, after the wait, or at a hide.
  void hold_painting_for_first_frame();
  static void end_frame_wait(State& s);
  static void thaw_painting(State& s);
  std::unique_ptr<State> state_;
};

// The main window's facts asked for on the shell's main thread, from any thread (on the main
// thread itself they are read at once); none when there is no main window or the loop does not
// answer within 5 s.
std::optional<GtkShell::MainWindowFacts> posted_main_window_facts(GtkShell& shell);

}  // namespace vireth::shell
