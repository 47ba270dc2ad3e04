// The read-aloud stop test ("readstop"): in rounds, reads a long passage aloud, waits until the
// voice speaks, stops it by the cancel binding ("esc"), the dictation binding ("shortcut") or the
// application's own stop ("vireth_stop") and times the voice state's change to idle as the
// "voice-state" events report it; one line per way of stopping.
//
// Thread rules: the runner's thread; the keys are pressed on the main thread (keys.h), the
// voice-state recorder's listener runs on the events' thread.
#pragma once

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

// The passage every round reads.
extern const std::string_view kReadStopPassage;

// The ways of stopping, in the order they run.
inline constexpr std::string_view kReadStopMethods[] = {"esc", "shortcut", "vireth_stop"};

// The cancel binding's chord: the Escape key alone when its text, trimmed, is "escape" in any
// ASCII case, else parse_key_combo's; none when it is missing or does not parse.
std::optional<KeyChord> read_stop_cancel_chord(const settings::AppSettings& settings);

// One method's counts.
struct ReadStopTally {
  std::vector<std::uint64_t> times;  // whole ms from the stop to idle
  std::uint32_t no_idle = 0, not_started = 0, not_run = 0;
};
// "Read-aloud stop: {method} within_200ms={n}/{run} {stats} no_idle=… not_started=… not_run=…".
std::string read_stop_line(std::string_view method, const ReadStopTally& tally, std::uint32_t rounds);

// Reading aloud as the test drives it: starts the passage (true when it started) and stops every
// reading under way. The program's own controller unless a test brings another: filled by
// `application_read_aloud` in readstop.cpp (this folder).
struct ReadAloudControls {
  std::function<bool(const SelftestHost& host, std::string_view text)> start;
  std::function<void()> stop;
};
ReadAloudControls application_read_aloud();

void run_read_aloud_stop_test(const SelftestHost& host);
void run_read_aloud_stop_test(const SelftestHost& host, const ReadAloudControls& voice);

}  // namespace vireth::learn_selftest
