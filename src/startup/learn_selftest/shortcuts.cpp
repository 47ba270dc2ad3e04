// The shortcut tests (see shortcuts.h).
#include "startup/learn_selftest/shortcuts.h"

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "assistant/answer_card/card.h"
#include "assistant/command/entry.h"
#include "core/settings/builtin_modes.h"
#include "dictation/mode_selection/mode_selection.h"
#include "learning/learn/decision.h"
#include "learning/learn/scripted_transcript.h"
#include "startup/learn_selftest/runner.h"
#include "startup/learn_selftest/targets.h"
#include "startup/learn_selftest/card/card.h"

namespace vireth::learn_selftest {
namespace {

using namespace std::chrono_literals;
using Clock = runtime::Clock;

constexpr std::uint32_t kRowRounds = 20;
constexpr std::string_view kTalkQuestion = "What is a haiku? Answer in three sentences.";
constexpr std::string_view kCardQuestion = "Self-test question";

std::int64_t whole_seconds(Clock::duration d) { return std::chrono::duration_cast<std::chrono::seconds>(d).count(); }
std::uint64_t whole_ms(Clock::duration d) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

std::string u128_text(DeliveryMs value) {
  if (value == 0) return "0";
  std::string digits;
  while (value > 0) {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  }
  return digits;
}

void note_delivery(ShortcutRowStats& stats, std::uint64_t ms) {
  stats.slowest_delivery_ms = std::max<DeliveryMs>(stats.slowest_delivery_ms, ms);
}

std::string title_now(const SelftestHost& host) { return focused_window_title(host.platform->desktop()).value_or(""); }

std::optional<std::string> selected_mode(const SelftestHost& host) {
  const auto settings = read_selftest_settings(host);
  return settings ? settings->post_process_selected_prompt_id : std::nullopt;
}

// The load threads of the busy rows: one per online processor (2 when the count is unknown). A
// thread that cannot be started is left out; the rows run with the load there is.
class BusyLoad {
 public:
  explicit BusyLoad(std::uint32_t processors) {
    run_.store(true);
    for (std::uint32_t i = 0; i < (processors == 0 ? 2 : processors); ++i) {
      try {
        threads_.emplace_back([this] { busy_spin(run_); });
      } catch (const std::system_error&) {
        break;
      }
    }
  }
  ~BusyLoad() {
    run_.store(false);
    for (auto& t : threads_) t.join();
  }
  BusyLoad(const BusyLoad&) = delete;
  BusyLoad& operator=(const BusyLoad&) = delete;

 private:
  std::atomic<bool> run_{false};
  std::vector<std::thread> threads_;
};

bool card_shown_or_minimised() {
  auto& slot = answer_card::card_slot();
  std::lock_guard lock(slot.mutex);
  return answer_card::card_is_live(slot.card);
}

void show_test_card(const SelftestHost& host, unsigned round) {
  const auto request = answer_card::show_answer_card(*host.app, kCardQuestion);
  answer_card::finish_answer(*host.app, request, fmt::format("Card check {0} {1} zq{1}x{2}.", "talk", round, 4),
                             answer_card::kNoNote);
}

// Waits for the recording, polling every `poll`, until more than `seconds` whole seconds have passed
// since `from`.
bool wait_recording(const SelftestHost& host, Clock::time_point from, std::int64_t seconds, Clock::duration poll) {
  for (;;) {
    if (host.is_recording()) return true;
    if (whole_seconds(host.clock->now() - from) > seconds) return false;
    host.clock->sleep_for(poll);
  }
}

struct TalkScenario {
  std::string_view name;
  std::vector<std::uint64_t> times;
  std::uint32_t not_started = 0, not_run = 0, ai_card_opened = 0;
};

// Step 2 of a talkstart round. When the spoken question opened a command session the measurement
// follows at once.
void prepare_card(const SelftestHost& host, const KeyChord& talk, TalkScenario& s, unsigned round) {
  if (s.name == "after_open") {
    learn::set_selftest_transcript(std::string(kTalkQuestion));
    const auto pressed = host.clock->now();
    bool recorded = false;
    if (press_binding_and_time(host, "command", talk)) recorded = wait_recording(host, pressed, 2, 2ms);
    host.clock->sleep_for(700ms);
    if (recorded && press_binding_and_time(host, "command", talk)) {
      const auto from = host.clock->now();
      while (!card_shown_or_minimised() && whole_seconds(host.clock->now() - from) <= 14) host.clock->sleep_for(10ms);
    }
    learn::set_selftest_transcript(std::nullopt);
    if (command::command_mode_active()) {
      ++s.ai_card_opened;
      return;
    }
    if (host.is_recording()) cancel_and_wait_idle(host);
    show_test_card(host, round);
    host.clock->sleep_for(50ms);
    return;
  }
  show_test_card(host, round);
  host.clock->sleep_for(300ms);
  if (s.name == "after_minimise") (void)answer_card::minimise_answer_card(*host.app);
  else answer_card::close_answer_card(*host.app);
  host.clock->sleep_for(30ms);
}

void measure_talk_start(const SelftestHost& host, const KeyChord& talk, TalkScenario& s) {
  const auto start = host.clock->now();
  if (!press_binding_and_time(host, "command", talk)) {
    ++s.not_started;
    return;
  }
  for (;;) {
    if (host.is_recording()) {
      s.times.push_back(whole_ms(host.clock->now() - start));
      return;
    }
    if (whole_seconds(host.clock->now() - start) > 2) {
      ++s.not_started;
      return;
    }
    host.clock->sleep_for(2ms);
  }
}

void clean_up_round(const SelftestHost& host) {
  host.cancel_current_operation();
  const auto cancelled = host.clock->now();
  while (host.is_recording() && whole_seconds(host.clock->now() - cancelled) <= 2) host.clock->sleep_for(50ms);
  host.clock->sleep_for(600ms);
  answer_card::close_answer_card(*host.app);
  host.clock->sleep_for(300ms);
}

}  // namespace

std::optional<settings::AppSettings> read_selftest_settings(const SelftestHost& host) {
  if (!host.app) return std::nullopt;
  auto settings = host.app->store().get_settings();
  if (!settings) return std::nullopt;
  return std::move(*settings);
}

std::optional<KeyChord> settings_binding_chord(const settings::AppSettings& settings, std::string_view id) {
  const auto it = settings.bindings.find(std::string(id));
  if (it == settings.bindings.end()) return std::nullopt;
  return parse_key_combo(it->second.current_binding);
}

void select_mode(const SelftestHost& host, std::string_view mode_id) {
  if (host.app) (void)utils::set_selected_prompt(*host.app, mode_id);
}

void run_shortcuts_test(const SelftestHost& host) {
  const auto settings = read_selftest_settings(host);
  std::optional<KeyChord> transcribe, command, cycle;
  if (settings) {
    transcribe = settings_binding_chord(*settings, "transcribe");
    command = settings_binding_chord(*settings, "command");
    cycle = settings_binding_chord(*settings, "cycle_mode");
  }
  if (!transcribe || !command || !cycle) {
    selftest_log("shortcuts not_run=all (a binding could not be read)");
    return;
  }
  selftest_log("shortcuts: put the cursor in a scratch text field; starting in 5 s");
  host.clock->sleep_for(5s);
  const std::string expected = title_now(host);
  const auto remembered = settings->post_process_selected_prompt_id;
  select_mode(host, settings::kRawModeId);
  learn::start_learn_trace();

  // {n} counts every round of the row, skipped ones too: the round's number is total + 1.
  const auto fed = [](std::string_view words, const ShortcutRowStats& stats) {
    return fmt::format("{} {}.", words, stats.total + 1);
  };
  run_shortcut_row(host, expected, "dictation", [&](ShortcutRowStats& stats) {
    binding_dictation_round(host, "transcribe", *transcribe, fed("Shortcut check", stats), stats);
  });
  run_shortcut_row(host, expected, "command",
                   [&](ShortcutRowStats& stats) { binding_dictation_round(host, "command", *command, std::nullopt, stats); });
  run_shortcut_row(host, expected, "mode", [&](ShortcutRowStats& stats) { cycle_mode_round(host, *cycle, stats); });
  select_mode(host, settings::kRawModeId);
  {
    const BusyLoad load(host.app->facts().online_processors());
    run_shortcut_row(host, expected, "busy_dictation", [&](ShortcutRowStats& stats) {
      binding_dictation_round(host, "transcribe", *transcribe, fed("Busy check", stats), stats);
    });
    run_shortcut_row(host, expected, "busy_mode", [&](ShortcutRowStats& stats) { cycle_mode_round(host, *cycle, stats); });
  }
  learn::stop_learn_trace();
  if (remembered) select_mode(host, *remembered);
  selftest_log("shortcuts done");
}

void run_shortcut_row(const SelftestHost& host, std::string_view expected_title, std::string_view row,
                      const ShortcutRound& round) {
  ShortcutRowStats stats;
  for (std::uint32_t i = 0; i < kRowRounds; ++i) {
    if (title_now(host) == expected_title) {
      round(stats);
    } else {
      ++stats.total;
      ++stats.not_run;
    }
  }
  selftest_log(fmt::format("shortcuts {}={}/{} started={}/{} pasted={}/{} learning_watching={}/{} not_run={} slowest_delivery_ms={}",
                           row, stats.delivered, stats.total, stats.started, stats.total, stats.pasted, stats.total,
                           stats.learning_watching, stats.total, stats.not_run, u128_text(stats.slowest_delivery_ms)));
}

void binding_dictation_round(const SelftestHost& host, std::string_view binding_id, const KeyChord& chord,
                             const std::optional<std::string>& text, ShortcutRowStats& stats) {
  ++stats.total;
  learn::set_selftest_transcript(text);
  const auto [had_baseline, baseline] = learn::latest_insertion_id();
  const auto first = press_binding_and_time(host, binding_id, chord);
  if (!first) {
    learn::set_selftest_transcript(std::nullopt);
    return;
  }
  ++stats.delivered;
  note_delivery(stats, *first);
  bool recording = host.is_recording();
  for (int sleeps = 0; !recording && sleeps < 60; ++sleeps) {
    host.clock->sleep_for(50ms);
    recording = host.is_recording();
  }
  if (!recording) {
    learn::set_selftest_transcript(std::nullopt);
    return;
  }
  ++stats.started;
  host.clock->sleep_for(800ms);
  const auto second = press_binding_and_time(host, binding_id, chord);
  if (!second) {
    host.cancel_current_operation();
    host.clock->sleep_for(800ms);
    learn::set_selftest_transcript(std::nullopt);
    return;
  }
  note_delivery(stats, *second);
  const auto waiting = host.clock->now();
  if (text) {
    while (whole_seconds(host.clock->now() - waiting) <= 14) {
      const auto [has, latest] = learn::latest_insertion_id();
      if (has && (!had_baseline || latest != baseline)) {
        ++stats.pasted;
        const auto found = host.clock->now();
        while (whole_seconds(host.clock->now() - found) <= 2) {
          const auto trace = learn::find_learn_trace(latest);
          if (trace && trace->watch != 2) {
            if (trace->watch == 1) ++stats.learning_watching;
            break;
          }
          host.clock->sleep_for(50ms);
        }
        break;
      }
      host.clock->sleep_for(50ms);
    }
  } else {
    while (whole_seconds(host.clock->now() - waiting) <= 14 && host.is_recording()) host.clock->sleep_for(50ms);
  }
  learn::set_selftest_transcript(std::nullopt);
  host.clock->sleep_for(300ms);
}

void cycle_mode_round(const SelftestHost& host, const KeyChord& chord, ShortcutRowStats& stats) {
  ++stats.total;
  const auto before = selected_mode(host);
  const auto ms = press_binding_and_time(host, "cycle_mode", chord);
  if (!ms) return;
  ++stats.delivered;
  note_delivery(stats, *ms);
  const auto start = host.clock->now();
  while (whole_seconds(host.clock->now() - start) <= 1) {
    if (selected_mode(host) != before) {
      ++stats.started;
      break;
    }
    host.clock->sleep_for(20ms);
  }
  host.clock->sleep_for(150ms);
}

void busy_spin(const std::atomic<bool>& run) {
  while (run.load(std::memory_order_seq_cst)) {
  }
}

void run_talk_start_test(const SelftestHost& host) {
  const unsigned rounds = card_selftest_rounds();
  const auto settings = read_selftest_settings(host);
  const auto talk = settings ? settings_binding_chord(*settings, "command") : std::nullopt;
  if (!talk) {
    selftest_log("Talk start: not_run=all (the Talk binding could not be read)");
    return;
  }
  const auto target = open_selftest_target(host);
  if (!target) {
    selftest_log("Talk start: not_run=all (the scratch window is not in front)");
    return;
  }
  for (const std::string_view name : {"after_open", "after_minimise", "after_close"}) {
    TalkScenario s{.name = name};
    for (unsigned r = 1; r <= rounds; ++r) {
      const auto title = focused_window_title(host.platform->desktop());
      if (target->expected_title.empty() || !title || title->find(target->expected_title) == std::string::npos) {
        ++s.not_run;
        continue;
      }
      prepare_card(host, *talk, s, r);
      measure_talk_start(host, *talk, s);
      clean_up_round(host);
    }
    const auto started = static_cast<std::uint32_t>(s.times.size());
    const auto run = started + s.not_started;
    const auto under = static_cast<std::uint32_t>(std::ranges::count_if(s.times, [](std::uint64_t t) { return t < 500; }));
    std::string line = fmt::format("Talk start: {} started={}/{} under_500ms={}/{} {} not_run={}", name, started, run, under, run,
                                   selftest_stats_line(s.times), s.not_run);
    if (name == "after_open") line += fmt::format(" ai_card_opened={}/{}", s.ai_card_opened, rounds);
    selftest_log(line);
  }
}

std::string selftest_stats_line(std::vector<std::uint64_t> times) {
  if (times.empty()) return "min=- median=- max=-";
  std::ranges::sort(times);
  return fmt::format("min={} median={} max={}", times.front(), times[times.size() / 2], times.back());
}

}  // namespace vireth::learn_selftest
