// The shortcut tests: "shortcuts" presses the dictation, Talk and mode bindings twenty times each in
// a scratch text field (then the dictation and mode rows again with every processor busy) and
// counts what each press led to; "talkstart" times how fast the Talk binding starts a recording
// right after the answer card was opened by a spoken question, minimised or closed.
//
// The presses are real: the configured chords go through the platform keyboard to the shortcut
// back end, and the dictation takes the self-test transcript override in place of what it heard.
//
// Thread rules: run on the runner's thread; the keys are pressed on the main thread (keys.h) and
// the load threads live only during the busy rows.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings/app_settings.h"
#include "startup/learn_selftest/host.h"
#include "startup/learn_selftest/keys.h"

namespace vireth::learn_selftest {

__extension__ using DeliveryMs = unsigned __int128;

struct ShortcutRowStats {
  DeliveryMs slowest_delivery_ms = 0;  // 0 when no press was timed
  std::uint32_t total = 0;
  std::uint32_t delivered = 0;
  std::uint32_t started = 0;
  std::uint32_t pasted = 0;
  std::uint32_t learning_watching = 0;
  std::uint32_t not_run = 0;
};

// The application's settings now; none without an application or when the store cannot be read.
std::optional<settings::AppSettings> read_selftest_settings(const SelftestHost& host);
// The binding's current chord by parse_key_combo; none when it is missing or does not parse.
std::optional<KeyChord> settings_binding_chord(const settings::AppSettings& settings, std::string_view id);
// Selects the mode through the application's mode selection; nothing without an application.
void select_mode(const SelftestHost& host, std::string_view mode_id);

using ShortcutRound = std::function<void(ShortcutRowStats&)>;

void run_shortcuts_test(const SelftestHost& host);
// Twenty rounds, each run only while the focused window's title is exactly `expected_title`, then
// the row's line.
void run_shortcut_row(const SelftestHost& host, std::string_view expected_title, std::string_view row,
                      const ShortcutRound& round);
void binding_dictation_round(const SelftestHost& host, std::string_view binding_id, const KeyChord& chord,
                             const std::optional<std::string>& text, ShortcutRowStats& stats);
void cycle_mode_round(const SelftestHost& host, const KeyChord& chord, ShortcutRowStats& stats);
// The body of one load thread: spins while `run` reads true.
void busy_spin(const std::atomic<bool>& run);

void run_talk_start_test(const SelftestHost& host);
// "min=- median=- max=-", or the sorted times' first, element at count/2 and last.
std::string selftest_stats_line(std::vector<std::uint64_t> times);

}  // namespace vireth::learn_selftest
