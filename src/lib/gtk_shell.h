// The desktop shell on Linux: the GTK main loop on the main thread, the main window (hidden at
// start; a close only hides it), the tray icon with its menu (a StatusNotifier item through
// ayatana-appindicator, which falls back to the X tray), and notifications through the desktop's
// notification service on the session bus.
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

namespace vireth::shell {

inline constexpr std::string_view kTrayLogTarget = "vireth_app_lib::tray";

// What the tray icon shows: what the dictation is doing.
enum class TrayState { Idle, Recording, Transcribing };

struct MainWindowSpec {
  std::string title = "Vireth";
  int width = 680;
  int height = 570;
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
  void show_main_window();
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
  // The tray icon with "Open Vireth" and "Quit Vireth"; its pictures are written into
  // `icon_folder`, where the tray host finds them.
  void create_tray(const std::filesystem::path& icon_folder, std::function<void()> on_open, std::function<void()> on_quit);
  std::expected<void, std::string> set_tray_visible(bool visible);
  // Shows the state's icon; nothing before create_tray.
  void set_tray_state(TrayState state);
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
  std::unique_ptr<State> state_;
};

}  // namespace vireth::shell
