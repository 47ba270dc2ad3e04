// The tray on the simulated desktop: icon variants, the pulse, the menu and its actions.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>
#include <sqlite3.h>
#include "core/logging/log.h"
#include "history/history_manager/schema.h"
#include "history/history_manager/sql.h"
#include "platform/png_image.h"
#include "platform/sim_shell.h"
#include "core/runtime/clock.h"
#include "test_fixtures.h"
#include "dictation/tray/tray.h"

namespace vireth::tray {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path shipped_resources() { return test_fixtures::source_dir() / "resources"; }

platform::TrayImage shipped(std::string_view name) { return *platform::read_png(shipped_resources() / name); }

class TrayRig : public ::testing::Test {
 protected:
  void TearDown() override {
    service.stop_pulse();
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (service.pulse_running() && std::chrono::steady_clock::now() < until) {
      clock.advance(100ms);
      std::this_thread::yield();
    }
    EXPECT_FALSE(service.pulse_running());
  }

  TrayHost host() {
    TrayHost h;
    h.tray = &tray;
    h.clock = &clock;
    h.resources_dir = resources;
    h.settings = [this] { return settings; };
    h.main_theme = [this] { return theme; };
    h.wall_ms = [this] {
      return std::optional<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count() + 1'000'000);
    };
    h.history_db = db;
    h.write_clipboard = [this](const std::string& text) -> std::expected<void, std::string> {
      clipboard = text;
      return {};
    };
    h.show_main_window = [this] { ++shown; };
    h.send_check_for_updates = [this] { ++update_checks; };
    h.cancel_current_operation = [this] { ++cancels; };
    h.quit = [this] { ++quits; };
    return h;
  }
  std::uint64_t wall_now() { return *host().wall_ms(); }

  // The pulse thread has parked.
  void pulse_waits() { ASSERT_TRUE(clock.wait_for_sleepers(1)); }
  // One period: the thread sleeps its 100 ms, the time moves on, and it sleeps the next one
  // (having done that period's work).
  void period() {
    ASSERT_TRUE(clock.wait_for_sleeper_until(clock.now() + 100ms));
    clock.advance(100ms);
    ASSERT_TRUE(clock.wait_for_sleeper_until(clock.now() + 100ms));
  }

  fs::path resources = shipped_resources();
  fs::path db = fs::path(::testing::TempDir()) / "tray-history.db";
  platform::SimTray tray;
  runtime::SteppedClock clock;
  settings::AppSettings settings;
  std::optional<platform::Theme> theme = platform::Theme::Dark;
  TrayPulseSignals signals;
  std::string clipboard = "untouched";
  int shown = 0, update_checks = 0, cancels = 0, quits = 0;
  log::Capture logs{log::Level::debug};
  TrayService service{host(), signals};
};

std::vector<std::string> ids_of(const std::vector<platform::TrayMenuEntry>& menu) {
  std::vector<std::string> ids;
  for (const auto& e : menu) ids.push_back(e.separator ? "-" : e.id);
  return ids;
}

TEST(TrayMenu, EntriesByStateInEnglishForEveryLanguage) {
  const std::vector<std::string> idle = {"version", "-", "copy_last_transcript", "fix_last_dictation", "show_last_answer", "-",
                                         "open_main_window", "settings", "check_updates", "-", "quit"};
  std::vector<std::string> busy = idle;
  busy.insert(busy.begin() + 2, {"cancel", "-"});
  EXPECT_EQ(ids_of(tray_menu_entries(TrayIconState::Idle, std::nullopt)), idle);
  EXPECT_EQ(ids_of(tray_menu_entries(TrayIconState::Recording, std::nullopt)), busy);
  EXPECT_EQ(ids_of(tray_menu_entries(TrayIconState::Transcribing, "en")), busy);
  for (const std::optional<std::string_view> language : {std::optional<std::string_view>("fr-CA"), std::optional<std::string_view>("de"),
                                                         std::optional<std::string_view>("pt_BR"), std::optional<std::string_view>()}) {
    const auto menu = tray_menu_entries(TrayIconState::Recording, language);
    ASSERT_EQ(menu.size(), 13u);
    EXPECT_EQ(menu[0].label, "Vireth v" + std::string(settings::kAppVersion));
    EXPECT_FALSE(menu[0].enabled);
    EXPECT_EQ(menu[2].label, "Cancel");
    EXPECT_EQ(menu[4].label, "Copy Last Transcript");
    EXPECT_EQ(menu[5].label, "Fix Last Dictation\xE2\x80\xA6");  // one ellipsis character
    EXPECT_EQ(menu[6].label, "Show Last Answer");
    EXPECT_EQ(menu[8].label, "Open Vireth");
    EXPECT_EQ(menu[9].label, "Settings...");
    EXPECT_EQ(menu[10].label, "Check for Updates...");
    EXPECT_EQ(menu[12].label, "Quit");
    // No entry shows a key chord that nothing binds.
    for (const auto& entry : menu) EXPECT_EQ(entry.accelerator, "") << entry.label;
  }
}

TEST(TrayPulseLevel, MeanToFrame) {
  const std::vector<std::pair<double, int>> cases = {{0.0, 0}, {0.279, 0}, {0.28, 1}, {0.359, 1}, {0.36, 2}, {0.46, 3},
                                                     {0.58, 4}, {0.699, 4}, {0.70, 5}, {1.0, 5}, {std::nan(""), 5}};
  for (const auto& [mean, frame] : cases) EXPECT_EQ(level_frame_for_mean(mean), frame) << mean;
}

TEST_F(TrayRig, StatesSetTheirIconInTheThemesVariantAndRebuildTheMenu) {
  ASSERT_TRUE(service.create_tray());
  EXPECT_EQ(tray.icon(), shipped("tray_idle.png"));
  EXPECT_EQ(tray.tooltip(), tray_title());
  EXPECT_TRUE(tray.is_template());
  EXPECT_EQ(tray.menu().size(), 11u);
  const std::vector<std::tuple<std::optional<platform::Theme>, TrayIconState, const char*, std::size_t>> cases = {
      {platform::Theme::Light, TrayIconState::Idle, "tray_idle_dark.png", 11},
      {platform::Theme::Light, TrayIconState::Recording, "tray_recording_dark.png", 13},
      {platform::Theme::Dark, TrayIconState::Transcribing, "tray_transcribing.png", 13},
      {std::nullopt, TrayIconState::Idle, "tray_idle.png", 11},  // no window "main"
  };
  for (const auto& [t, state, file, entries] : cases) {
    theme = t;
    service.update_tray_icon(state);
    EXPECT_EQ(tray.icon(), shipped(file)) << file;
    EXPECT_EQ(tray.menu().size(), entries);
    EXPECT_EQ(signals.recording.load(), state == TrayIconState::Recording);
    EXPECT_EQ(signals.state.load(), state);
  }
  pulse_waits();
  EXPECT_TRUE(logs.contains(log::Level::debug, kPulseTarget, "tray pulse thread started"));
}

TEST_F(TrayRig, AThemeChangeDuringARecordingSetsTheTrayToIdleInTheNewVariant) {
  platform::SimPanels panels;
  panels.set_theme("main", platform::Theme::Dark);
  ASSERT_TRUE(service.create_tray());
  reset_on_theme_change(panels, service);
  service.update_tray_icon(TrayIconState::Recording);
  ASSERT_EQ(tray.menu().size(), 13u);
  theme = platform::Theme::Light;  // what the tray reads of the window "main" from now on
  panels.set_theme("main", platform::Theme::Light);
  EXPECT_EQ(tray.icon(), shipped("tray_idle_dark.png"));
  EXPECT_EQ(tray.menu().size(), 11u) << "no Cancel";
  EXPECT_FALSE(signals.recording.load());
  EXPECT_EQ(signals.state.load(), TrayIconState::Idle);
  // The same theme again is no change.
  const auto icons = tray.icons_set();
  panels.set_theme("main", platform::Theme::Light);
  EXPECT_EQ(tray.icons_set(), icons);
  panels.on_theme_changed({});
}

TEST_F(TrayRig, PulseShowsTheLevelWhileRecordingAndSettlesAfter) {
  ASSERT_TRUE(service.create_tray());
  pulse_waits();  // parked
  signals.write_level(0.5, wall_now());  // frame 3
  service.update_tray_icon(TrayIconState::Recording);
  const auto after_state = tray.icons_set();
  period();
  EXPECT_EQ(tray.icon(), shipped("tray_pulse_3.png"));
  EXPECT_EQ(tray.icons_set(), after_state + 1);
  // A constant level is not set again.
  for (int i = 0; i < 3; ++i) {
    signals.write_level(0.5, wall_now());
    period();
  }
  EXPECT_EQ(tray.icons_set(), after_state + 1);
  // No level for more than 300 ms: frame 0.
  signals.write_level(0.9, wall_now());
  period();
  EXPECT_EQ(tray.icon(), shipped("tray_pulse_5.png"));
  for (int i = 0; i < 3; ++i) period();
  EXPECT_EQ(tray.icon(), shipped("tray_pulse_0.png"));
  // Transcribing: the next period settles to the state's icon, even over a frame set after the
  // state change; then the thread parks.
  service.update_tray_icon(TrayIconState::Transcribing);
  ASSERT_TRUE(tray.set_icon(shipped("tray_pulse_4.png")));
  ASSERT_TRUE(clock.wait_for_sleeper_until(clock.now() + 100ms));
  clock.advance(100ms);
  ASSERT_TRUE(clock.wait_for_sleeper_until(clock.now() + 60s));
  EXPECT_EQ(tray.icon(), shipped("tray_transcribing.png"));
}

// A tray that refuses every frame (a full disk, a panel gone) is told once, not ten times a
// second; a frame set again ends the run of failures, and the next failure is told again.
TEST_F(TrayRig, APulseThatCannotSetItsFrameLogsItOnceARun) {
  const auto failures = [&] {
    const auto lines = logs.records(kPulseTarget);
    return std::count_if(lines.begin(), lines.end(), [](const log::Record& r) {
      return r.level == log::Level::error && r.message.starts_with("tray pulse: set_icon failed: ");
    });
  };
  ASSERT_TRUE(service.create_tray());
  pulse_waits();
  tray.set_icon_fails(true);
  service.update_tray_icon(TrayIconState::Recording);
  for (int i = 0; i < 6; ++i) {
    signals.write_level(i % 2 ? 0.5 : 0.9, wall_now());
    period();
  }
  EXPECT_EQ(failures(), 1);
  tray.set_icon_fails(false);
  signals.write_level(0.5, wall_now());
  period();
  EXPECT_EQ(tray.icon(), shipped("tray_pulse_3.png"));
  tray.set_icon_fails(true);
  signals.write_level(0.9, wall_now());
  period();
  signals.write_level(0.5, wall_now());
  period();
  EXPECT_EQ(failures(), 2);
  tray.set_icon_fails(false);
  service.update_tray_icon(TrayIconState::Idle);
}

TEST_F(TrayRig, AMissingPulseFrameDisablesThePulseOnly) {
  const fs::path partial = fs::path(::testing::TempDir()) / "partial-resources";
  fs::remove_all(partial);
  fs::create_directories(partial);
  for (const auto& e : fs::directory_iterator(shipped_resources()))
    if (e.path().extension() == ".png" && e.path().filename() != "tray_pulse_3.png") fs::copy(e.path(), partial / e.path().filename());
  auto h = host();
  h.resources_dir = partial;
  TrayService lame(h, signals);
  ASSERT_TRUE(lame.create_tray());
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (lame.pulse_running() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  EXPECT_FALSE(lame.pulse_running());
  EXPECT_TRUE(logs.contains(log::Level::info, kPulseTarget, "tray pulse: frames unavailable, pulse disabled for this session"));
  const auto lines = logs.records(kPulseTarget);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const log::Record& r) {
    return r.level == log::Level::error && r.message.starts_with("tray pulse: could not resolve resources/tray_pulse_3.png: ");
  }));
  lame.update_tray_icon(TrayIconState::Recording);
  EXPECT_EQ(tray.icon(), shipped("tray_recording.png"));
}

class TrayCopy : public TrayRig {
 protected:
  void SetUp() override {
    fs::remove(db);
    auto c = history::open_connection(db);
    ASSERT_TRUE(c);
    ASSERT_TRUE(history::migrate_to_latest(c->get()));
    ASSERT_TRUE(service.create_tray());
  }
  void add_row(std::int64_t timestamp, const char* text, std::optional<const char*> post) {
    auto c = history::open_connection(db);
    ASSERT_TRUE(c);
    const std::string sql = fmt::format(
        "INSERT INTO transcription_history (file_name, timestamp, title, transcription_text, post_processed_text) "
        "VALUES ('a.wav', {}, 't', '{}', {})",
        timestamp, text, post ? fmt::format("'{}'", *post) : "NULL");
    ASSERT_EQ(sqlite3_exec(c->get(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  }
};

TEST_F(TrayCopy, CopiesTheNewestTextUntrimmedOrSaysWhyNot) {
  tray.pick("copy_last_transcript");
  EXPECT_TRUE(logs.contains(log::Level::warn, kTrayTarget, "No completed transcription history entries available for tray copy."));
  EXPECT_EQ(clipboard, "untouched");

  add_row(100, "older text", std::nullopt);
  add_row(200, "heard text", "");
  add_row(300, "", "no transcription: never chosen");
  tray.pick("copy_last_transcript");
  EXPECT_TRUE(logs.contains(log::Level::warn, kTrayTarget, "Last completed transcription is empty; skipping tray copy."));
  EXPECT_EQ(clipboard, "untouched");

  add_row(400, "  spaced out  ", std::nullopt);
  tray.pick("copy_last_transcript");
  EXPECT_EQ(clipboard, "  spaced out  ");
  EXPECT_TRUE(logs.contains(log::Level::info, kTrayTarget, "Copied last transcript to clipboard via tray."));
  add_row(500, "raw", "edited");
  EXPECT_EQ((*latest_history_entry(db))->post_processed_text, std::optional<std::string>("edited"));
}

TEST_F(TrayCopy, MenuIdentifiersAndTheirActions) {
  tray.pick("open_main_window");
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(update_checks, 0);
  tray.pick("settings");
  EXPECT_EQ(shown, 2);
  tray.pick("check_updates");
  EXPECT_EQ(shown, 3);
  EXPECT_EQ(update_checks, 1);
  tray.pick("cancel");
  tray.pick("quit");
  EXPECT_EQ(cancels, 1);
  EXPECT_EQ(quits, 1);
  for (const char* other : {"Settings", "open", "", "quit "}) tray.pick(other);
  EXPECT_EQ(shown + update_checks + cancels + quits, 6);
  tray.pick("show_last_answer");
  ASSERT_TRUE([&] {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until)
      if (logs.contains(log::Level::info, "vireth_app_lib::answer_card", "Answer card: no answer to show")) return true;
    return false;
  }());
}

}  // namespace
}  // namespace vireth::tray
