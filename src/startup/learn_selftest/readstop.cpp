// The read-aloud stop test (see readstop.h).
#include "startup/learn_selftest/readstop.h"

#include <algorithm>

#include <fmt/format.h>

#include "audio/voice/reading_aloud.h"
#include "startup/learn_selftest/runner.h"
#include "startup/learn_selftest/shortcuts.h"
#include "startup/learn_selftest/targets.h"
#include "startup/learn_selftest/card/card.h"
#include "startup/learn_selftest/card/probe.h"

namespace vireth::learn_selftest {

const std::string_view kReadStopPassage =
    "This is a long passage that Vireth reads aloud for the stop test. It goes on for several sentences so that it is still "
    "speaking when the stop arrives. The third sentence is here. The fourth sentence follows it. The fifth sentence is "
    "longer than the others, so the reading takes a while. And the last sentence closes the passage.";

namespace {
using namespace std::chrono_literals;
using Clock = runtime::Clock;

constexpr std::uint64_t kSpeakingWait = 10000, kIdleWait = 2000;
constexpr std::uint64_t kWithinMs = 200;

std::uint64_t elapsed_ms(Clock::duration d) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

}  // namespace

std::optional<KeyChord> read_stop_cancel_chord(const settings::AppSettings& settings) {
  const auto it = settings.bindings.find("cancel");
  if (it == settings.bindings.end()) return std::nullopt;
  return binding_chord(it->second.current_binding);
}

std::string read_stop_line(std::string_view method, const ReadStopTally& tally, std::uint32_t rounds) {
  const auto within = std::ranges::count_if(tally.times, [](std::uint64_t ms) { return ms <= kWithinMs; });
  const std::uint32_t run = rounds - std::min(rounds, tally.not_run);
  return fmt::format("Read-aloud stop: {} within_200ms={}/{} {} no_idle={} not_started={} not_run={}", method, within, run,
                     selftest_stats_line(tally.times), tally.no_idle, tally.not_started, tally.not_run);
}

ReadAloudControls application_read_aloud() {
  return {[](const SelftestHost& host, std::string_view text) {
            return host.app && voice::start_read_aloud(*host.app, std::nullopt, text);
          },
          [] { voice::stop_reading_aloud(); }};
}

void run_read_aloud_stop_test(const SelftestHost& host) { run_read_aloud_stop_test(host, application_read_aloud()); }

void run_read_aloud_stop_test(const SelftestHost& host, const ReadAloudControls& voice) {
  const std::uint32_t rounds = card_selftest_rounds();
  const auto target = open_selftest_target(host);
  if (!target) {
    selftest_log("Read-aloud stop: not_run=all (the scratch window is not in front)");
    return;
  }
  auto recorder = record_voice_states(host);
  std::optional<KeyChord> dictation, cancel;
  if (const auto settings = read_selftest_settings(host)) {
    dictation = settings_binding_chord(*settings, "transcribe");
    cancel = read_stop_cancel_chord(*settings);
  }
  auto& clock = *host.clock;
  for (const std::string_view method : kReadStopMethods) {
    ReadStopTally tally;
    for (std::uint32_t r = 0; r < rounds; ++r) {
      if (!title_in_front(host, target->expected_title) || (method == "shortcut" && !dictation)) {
        ++tally.not_run;
        continue;
      }
      const auto t0 = clock.now();
      if (!voice.start(host, kReadStopPassage) || !wait_voice_state(*recorder, "speaking", t0, kSpeakingWait)) {
        ++tally.not_started;
        voice.stop();
        clock.sleep_for(300ms);
        continue;
      }
      clock.sleep_for(400ms);
      const auto t1 = clock.now();
      if (method == "esc") {
        if (cancel) run_key_action(host, KeyAction{.kind = KeyAction::Kind::Chord, .chord = *cancel});
        else host.cancel_current_operation();
      } else if (method == "shortcut") {
        (void)press_binding_and_time(host, "transcribe", *dictation);
      } else {
        voice.stop();
      }
      if (const auto idle = wait_voice_state(*recorder, "idle", t1, kIdleWait)) tally.times.push_back(elapsed_ms(*idle));
      else ++tally.no_idle;
      if (method == "shortcut") {
        const auto waiting = clock.now();
        while (!host.is_recording() && std::chrono::duration_cast<std::chrono::seconds>(clock.now() - waiting).count() <= 1)
          clock.sleep_for(20ms);
        cancel_and_wait_idle(host);
      }
      voice.stop();
      clock.sleep_for(300ms);
    }
    selftest_log(read_stop_line(method, tally, rounds));
  }
  if (host.events) host.events->remove_sink(recorder);
}

}  // namespace vireth::learn_selftest
