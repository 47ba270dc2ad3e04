// The answer card's self-test ("card"): in rounds, fills the card with made-up questions and
// answers through the card's own entry points, presses each of its controls with the real pointer
// (found with the page probe, probe.h) and checks the effect where it must show: on the clipboard,
// in the target document, in the card's state or in the read-aloud state events; then one summary
// line of passes per action. Also the number of rounds it (and the tests that drive the card the
// same way) runs.
//
// Thread rules: the runner's thread; clicks, keys and the pointer read run on the main thread and
// are waited for.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/events/events.h"
#include "startup/learn_selftest/host.h"
#include "startup/learn_selftest/card/probe.h"

namespace vireth::learn_selftest {

inline constexpr const char* kCardRoundsEnv = "VIRETH_SELFTEST_CARD_ROUNDS";
inline constexpr const char* kCardOnlyEnv = "VIRETH_SELFTEST_CARD_ONLY";

// VIRETH_SELFTEST_CARD_ROUNDS: 1 to 50, 20 when unset or anything else.
unsigned card_selftest_rounds();
// The same rule over a value (none when unset).
unsigned card_selftest_rounds_from(std::optional<std::string_view> value);

// Passes and attempts per action, in the order each name was first counted.
class CardTally {
 public:
  struct Entry {
    std::string name;
    std::uint32_t ok = 0, runs = 0;
  };
  void count(std::string_view name, bool passed);
  // Known with no attempt: reported as not run until counted.
  void register_name(std::string_view name);
  const std::vector<Entry>& entries() const { return entries_; }
  // "copy 2/2, …, search_web not_run": the entries joined by ", ".
  std::string summary() const;

 private:
  Entry& entry(std::string_view name);
  std::vector<Entry> entries_;
};

// The card's controls as the test presses them.
enum class CardAction : std::uint8_t {
  Insert = 0, Copy = 1, Listen = 2, Stop = 3, Discard = 4, SearchWeb = 5, TranslateOnline = 6, LookUp = 7,
  Minimise = 8, Pill = 9, Undo = 10, Option = 11, ThreadInsert = 12,
};

// The control of `action` in a probe's controls (the test-id rule over all of them first, then the
// fallbacks in order; the first in page order wins); `option` numbers the reply options from 1.
std::optional<PageButton> find_card_control(const std::vector<PageButton>& buttons, CardAction action, std::uint32_t option);
// Probes every 80 ms for up to 1.5 s for the enabled control of `action` and clicks its centre
// while the focused window's title holds `expected_title`; true when it clicked.
bool click_card_action(const SelftestHost& host, std::string_view expected_title, CardAction action, std::uint32_t option);

// The reply option a round uses: 1, 2, 3, 1, …
std::uint32_t card_round_option(std::uint32_t round);
// "Card check {kind} {round} zq{round}x{length of kind}."
std::string card_answer_text(std::string_view kind, std::uint32_t round);

// Reads the clipboard's text every 60 ms until it, trimmed, equals `expected`, trimmed (true), or
// 1.5 s have passed (false).
bool wait_clipboard_text(const SelftestHost& host, std::string_view expected);
// Non-overlapping occurrences of `text` in the target's focused field, in any case: its whole text
// read range by range, else its value, else the text before its caret and the selection as the
// answer card reads them; 0 when none of these can be read.
std::size_t count_in_target(const SelftestHost& host, std::string_view text);
// Every 100 ms for 3 s: true once the count of `text` exceeds `previous`.
bool wait_count_above(const SelftestHost& host, std::string_view text, std::size_t previous);

// The "voice-state" events as they came, with the instant of their arrival.
class VoiceStateRecorder final : public events::Sink {
 public:
  explicit VoiceStateRecorder(runtime::Clock& clock) : clock_(clock) {}
  std::expected<void, std::string> deliver(const events::Event& event) override;
  // The time from `since` to the first "state" equal to `state` that came at or after `since`,
  // checking every 5 ms; none once more than `limit_ms` have passed.
  std::optional<runtime::Clock::duration> wait_for(std::string_view state, runtime::Clock::time_point since,
                                                   std::uint64_t limit_ms);

 private:
  runtime::Clock& clock_;
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, runtime::Clock::time_point>> states_;
};
// Added to the host's events; remove it with `host.events->remove_sink` when done.
std::shared_ptr<VoiceStateRecorder> record_voice_states(const SelftestHost& host);
std::optional<runtime::Clock::duration> wait_voice_state(VoiceStateRecorder& recorder, std::string_view state,
                                                         runtime::Clock::time_point since, std::uint64_t limit_ms);

// The application identifier of the front window's owner; empty when it cannot be read.
std::string front_application_id(const SelftestHost& host);

// The whole test, its lines through the runner's.
void run_card_selftest(const SelftestHost& host);

}  // namespace vireth::learn_selftest
