// The tray: the status item whose icon shows what the dictation is doing (idle, recording,
// transcribing), the pulse thread that animates it with the input level while recording, and
// its menu (the version, Cancel while a dictation runs, the last dictation's and answer's items,
// Settings, Check for Updates, Quit).
//
// Icons are PNG files shipped in the resource folder ("resources/tray_idle.png" and so on, made
// by scripts/make_tray_icons.py), so the icon never depends on the desktop's icon theme.
//
// One TrayService serves the application; its host's services and the signals must outlive it
// and its pulse thread. Thread rules: every member may be called from any thread; the status
// item's changes are carried out by the tray service on the main thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/history_manager/records.h"
#include "platform/panels.h"
#include "platform/tray.h"
#include "core/runtime/clock.h"
#include "core/settings/app_settings.h"

namespace vireth::tray {

inline constexpr std::string_view kTrayTarget = "vireth_app_lib::tray";
inline constexpr std::string_view kPulseTarget = "vireth_app_lib::managers::tray_pulse";
inline constexpr std::size_t kPulseFrames = 6;

enum class TrayIconState : std::uint8_t { Idle = 0, Recording = 1, Transcribing = 2 };
std::string_view debug_name(TrayIconState state);

// "resources/tray_<state>[_dark].png" and "resources/tray_pulse_<i>.png".
std::string tray_icon_path(TrayIconState state, bool dark);
std::string pulse_frame_path(std::size_t index);
// A resource path resolved in the resource folder (which is the "resources" folder itself).
std::expected<std::filesystem::path, std::string> resolve_resource(const std::filesystem::path& resources_dir,
                                                                   std::string_view path);

// The pulse frame of a mean input level: below 0.28 → 0, 0.36 → 1, 0.46 → 2, 0.58 → 3, 0.70 → 4,
// else (also not a number) 5.
std::uint8_t level_frame_for_mean(double mean);

// Cells shared without a lock between update_tray_icon, the level meter and the pulse thread;
// each has one writer. The pulse thread tolerates a value one period old.
struct TrayPulseSignals {
  std::atomic<bool> recording{false};
  std::atomic<TrayIconState> state{TrayIconState::Idle};
  std::atomic<std::uint8_t> level_frame{0};
  std::atomic<std::uint64_t> level_at_ms{0};
  // Writes the level meter's cells: the frame of `mean` and the time in ms since the epoch.
  void write_level(double mean, std::uint64_t now_ms) {
    level_frame.store(level_frame_for_mean(mean), std::memory_order_relaxed);
    level_at_ms.store(now_ms, std::memory_order_relaxed);
  }
};
// The process's signals (the level meter writes these).
TrayPulseSignals& tray_pulse_signals();

// What the tray reaches of the application. Filled by `DesktopSurfaces::DesktopSurfaces` in
// src/shell/program/desktop_surfaces.cpp.
struct TrayHost {
  platform::Tray* tray = nullptr;
  runtime::Clock* clock = nullptr;  // the pulse's period and parks
  std::filesystem::path resources_dir;
  std::function<settings::AppSettings()> settings;
  // The theme of the window "main"; none when it does not exist or cannot be read.
  std::function<std::optional<platform::Theme>()> main_theme = [] { return std::nullopt; };
  // Milliseconds since the Unix epoch; none when the clock cannot be read.
  std::function<std::optional<std::uint64_t>()> wall_ms;
  std::filesystem::path history_db;
  std::function<std::expected<void, std::string>(const std::string& text)> write_clipboard;
  std::function<void()> show_main_window = [] {};
  // Sends "open-settings" to the window "main", whose page opens its Settings section.
  std::function<void()> send_open_settings = [] {};
  // A desktop notification (title, body).
  std::function<void(std::string_view title, std::string_view body)> notify = [](std::string_view, std::string_view) {};
  // Sends "check-for-updates" to every page.
  std::function<void()> send_check_for_updates = [] {};
  // Starts the fix panel's opener as a task and returns at once.
  std::function<void()> open_fix_panel = [] {};
  // Shows the answer card again with the latest answer (blocking); true when one was shown.
  std::function<bool()> answer_card_open = [] { return false; };
  std::function<void()> cancel_current_operation = [] {};
  std::function<void()> quit = [] {};
};

// The newest history row with a non-empty transcription text, of any origin; none when there is
// no such row.
std::expected<std::optional<history::HistoryEntry>, std::string> latest_history_entry(const std::filesystem::path& db);

// The menu for a state in a language, top to bottom.
std::vector<platform::TrayMenuEntry> tray_menu_entries(TrayIconState state, std::optional<std::string_view> language);
// "Vireth v<version>": the version item and the tooltip.
std::string tray_title();
// What the tray says when Show Last Answer finds no answer to show.
inline constexpr std::string_view kNoAnswerText = "There's no answer to bring back yet.";

class TrayService {
 public:
  TrayService(TrayHost host, TrayPulseSignals& signals);
  ~TrayService();
  TrayService(const TrayService&) = delete;
  TrayService& operator=(const TrayService&) = delete;

  // The status item with the idle icon, the pulse thread and the idle menu. Fails when the status
  // item cannot be made.
  std::expected<void, std::string> create_tray();
  void update_tray_icon(TrayIconState state);
  // True (the "_dark" artwork) when the window "main" reports a light theme.
  bool tray_uses_dark_icons() const;
  void build_tray_menu(TrayIconState state, std::optional<std::string_view> language);
  void tray_menu_event(std::string_view id);
  void copy_last_transcript();
  // Shows or hides the status item (the start option for no tray hides it).
  std::expected<void, std::string> set_visible(bool visible) { return host_.tray->set_visible(visible); }

  // Asks the pulse thread to end (at its next wake-up; update_tray_icon wakes it).
  void stop_pulse();
  bool pulse_running() const { return pulse_running_.load(); }

 private:
  std::expected<platform::TrayImage, std::string> read_icon(TrayIconState state) const;
  void pulse_thread(std::shared_ptr<std::atomic<bool>> stop);
  void settle();
  // Parks the pulse thread for at most `d` or until woken.
  void park(runtime::Clock::duration d);
  void unpark();

  TrayHost host_;
  TrayPulseSignals& signals_;
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  std::atomic<bool> pulse_registered_{false}, pulse_running_{false};
  std::mutex park_mutex_;
  std::condition_variable park_cv_;
  bool wake_ = false;
};

// From now on a change of the desktop's theme sets the tray to Idle, which redraws the idle icon
// in the new variant; also during a recording, which goes on (its pulse settles to idle).
// `panels` and `tray` must outlive the subscription (panels.on_theme_changed({}) ends it).
void reset_on_theme_change(platform::Panels& panels, TrayService& tray);

}  // namespace vireth::tray
