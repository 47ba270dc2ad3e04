// The answer card's self-test (see card.h).
#include "startup/learn_selftest/card/card.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include <fmt/format.h>

#include "assistant/answer_card/card.h"
#include "assistant/answer_card/card_reads.h"
#include "assistant/ask/reply_option.h"
#include "audio/voice/reading_aloud.h"
#include "platform/pasteboard.h"
#include "startup/learn_selftest/keys.h"
#include "startup/learn_selftest/runner.h"
#include "startup/learn_selftest/targets.h"
#include "startup/learn_selftest/card/chips.h"

namespace vireth::learn_selftest {

namespace {
using namespace std::chrono_literals;

constexpr unsigned kDefaultRounds = 20;
constexpr unsigned kMostRounds = 50;

constexpr std::string_view kQuestion = "Self-test question";
constexpr std::string_view kWarmUpAnswer = "Warm-up.";
constexpr auto kActionPoll = 80ms;
constexpr auto kActionWait = 1500ms;
constexpr auto kClipboardPoll = 60ms;
constexpr auto kClipboardWait = 1500ms;
constexpr auto kCountPoll = 100ms;
constexpr auto kCountWait = 3s;
constexpr auto kFrontPoll = 100ms;
constexpr auto kFrontWait = 3s;
constexpr auto kStepPause = 250ms;
constexpr auto kVoicePoll = 5ms;
constexpr std::uint64_t kFirstReady = 20000, kStepReady = 2500, kReopenReady = 1500;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool holds(std::string_view text, std::string_view part) { return lower(text).find(lower(part)) != std::string::npos; }
bool same(std::string_view a, std::string_view b) { return lower(a) == lower(b); }

using Rule = std::function<bool(const PageButton&)>;

// The zone of the card's own actions: not a reply option's, not an earlier exchange's.
bool answer_zone(const PageButton& b) {
  return !holds(b.z, "ac-option") && !holds(b.z, "ac-thread") && !holds(b.z, "option") && !holds(b.z, "thread");
}

std::vector<Rule> rules_for(CardAction action, std::uint32_t option) {
  const auto id_has = [](std::string_view part) { return [part](const PageButton& b) { return holds(b.t, part); }; };
  const auto text_is = [](std::string_view text) { return [text](const PageButton& b) { return same(b.x, text); }; };
  const auto text_starts = [](std::string_view text) { return [text](const PageButton& b) { return b.x.starts_with(text); }; };
  switch (action) {
    case CardAction::Insert:
      return {[](const PageButton& b) { return holds(b.t, "insert") && !holds(b.t, "option") && !holds(b.t, "thread"); },
              [](const PageButton& b) { return answer_zone(b) && holds(b.c, "ac-btn-primary"); },
              [](const PageButton& b) { return answer_zone(b) && same(b.x, "insert"); }};
    case CardAction::Copy:
      return {[](const PageButton& b) { return holds(b.t, "copy") && !holds(b.t, "thread"); },
              [](const PageButton& b) { return answer_zone(b) && (same(b.x, "copied") || same(b.x, "copy")); }};
    case CardAction::Listen: return {id_has("listen"), text_is("listen")};
    case CardAction::Stop: return {id_has("voice-stop"), id_has("stop"), text_is("stop")};
    case CardAction::Discard:
      return {id_has("discard"), [](const PageButton& b) { return holds(b.c, "ac-discard") || same(b.x, "discard"); }};
    case CardAction::SearchWeb: return {id_has("search"), text_starts("Search the web")};
    case CardAction::TranslateOnline: return {id_has("translate-online"), id_has("translate"), text_starts("Translate online")};
    case CardAction::LookUp: return {id_has("look"), text_starts("Look it up")};
    case CardAction::Minimise:
      return {id_has("minimi"), [](const PageButton& b) {
                return holds(b.a, "minimi") || b.x == "-" || b.x == "\xE2\x80\x93" || b.x == "\xE2\x80\x94";
              }};
    case CardAction::Pill: return {id_has("pill"), [](const PageButton& b) { return holds(b.c, "ac-pill"); }};
    case CardAction::Undo: return {id_has("undo"), [](const PageButton& b) { return holds(b.x, "undo"); }};
    case CardAction::Option: {
      const std::string digits = std::to_string(option);
      const std::string label = fmt::format("Insert option {}", option);
      return {[digits](const PageButton& b) { return holds(b.t, "option") && b.t.ends_with(digits); },
              [label](const PageButton& b) { return b.a == label; }};
    }
    case CardAction::ThreadInsert:
      return {[](const PageButton& b) { return holds(b.t, "thread") && holds(b.t, "insert"); },
              [](const PageButton& b) { return holds(b.z, "ac-thread") && same(b.x, "insert"); }};
  }
  return {};
}

std::optional<std::string> clipboard_text(const SelftestHost& host) {
  const auto items = host.platform->pasteboard().items();
  if (!items) return std::nullopt;
  for (const auto& item : *items)
    for (const auto& entry : item.entries)
      if (entry.type == platform::kPlainTextType) return entry.data;
  return std::nullopt;
}

void put_on_clipboard(const SelftestHost& host, std::string text) {
  (void)host.platform->pasteboard().write({platform::PasteboardItem{{{platform::kPlainTextType, std::move(text)}}}});
}

std::size_t occurrences(std::string_view text, std::string_view part) {
  if (part.empty()) return 0;
  const std::string haystack = lower(text), needle = lower(part);
  std::size_t count = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + needle.size())) ++count;
  return count;
}

// One run of the test: the target, the tally and the recorder.
class CardRun {
 public:
  CardRun(const SelftestHost& host, SelftestTarget target) : host_(host), target_(std::move(target)) {}

  void run(unsigned rounds) {
    warm_up();
    if (!title_in_front(host_, target_.expected_title))
      selftest_log(fmt::format("Card self-test: the target window left the front after the warm-up (front app: {})",
                               front_application_id(host_)));
    const auto pointer = read_pointer_position(host_);
    recorder_ = record_voice_states(host_);
    for (std::uint32_t r = 1; r <= rounds; ++r) {
      if (!front_wait()) {
        selftest_log(fmt::format("Card self-test: the target window left the front; stopping (front app: {})", front_application_id(host_)));
        break;
      }
      round(r);
    }
    if (recorder_ && host_.events) host_.events->remove_sink(recorder_);
    close_card();
    if (pointer)
      run_key_action(host_, KeyAction{.kind = KeyAction::Kind::MoveTo, .x = static_cast<std::int32_t>(std::lround(pointer->x)),
                                      .y = static_cast<std::int32_t>(std::lround(pointer->y))});
    selftest_log("Card self-test: " + tally_.summary());
  }

 private:
  const app::AppHandle* app() const { return host_.app; }

  // Opens the card for `question` and finishes it with `answer`.
  void open_card(std::string_view question, std::string answer) {
    if (!app()) return;
    const auto request = answer_card::show_answer_card(*app(), question);
    answer_card::finish_answer(*app(), request, std::move(answer), answer_card::kNoNote);
  }
  void close_card() {
    if (app()) answer_card::close_answer_card(*app());
  }
  void end_step() {
    close_card();
    host_.clock->sleep_for(kStepPause);
  }
  bool click(CardAction action, std::uint32_t option = 0) { return click_card_action(host_, target_.expected_title, action, option); }
  bool card_window_visible() const {
    if (!host_.panels) return false;
    const auto visible = host_.panels->is_visible(kCardWindow);
    return visible && *visible;
  }

  void warm_up() {
    open_card(kQuestion, std::string(kWarmUpAnswer));
    const bool ready = wait_card_page_ready(host_, kFirstReady);
    close_card();
    host_.clock->sleep_for(400ms);
    selftest_log(fmt::format("Card self-test: card page ready={}", ready));
  }

  bool front_wait() {
    const auto start = host_.clock->now();
    while (true) {
      if (title_in_front(host_, target_.expected_title)) return true;
      if (host_.clock->now() - start >= kFrontWait) return false;
      host_.clock->sleep_for(kFrontPoll);
    }
  }

  // Probes every 80 ms for up to 1.5 s until `seen` holds for a reply.
  bool probe_until(const std::function<bool(const PageProbe&)>& seen) {
    const auto start = host_.clock->now();
    while (true) {
      if (const auto probe = selftest_probe_page(host_); probe && seen(*probe)) return true;
      if (host_.clock->now() - start >= kActionWait) return false;
      host_.clock->sleep_for(kActionPoll);
    }
  }

  void round(std::uint32_t r) {
    copy_and_thread_insert(r);
    insert(r);
    reply_option(r);
    states_and_reading(r);
    keys(r);
    for (const auto name : {"search_web", "translate_online", "look_up_online"}) tally_.register_name(name);
  }

  void copy_and_thread_insert(std::uint32_t r) {
    const std::string thread = card_answer_text("thread", r), copy = card_answer_text("copy", r);
    open_card(fmt::format("{} 0", kQuestion), thread);
    open_card(fmt::format("{} 1", kQuestion), copy);
    if (!wait_card_page_ready(host_, kStepReady)) {
      tally_.count("copy", false);
      tally_.count("thread_insert", false);
    } else {
      put_on_clipboard(host_, fmt::format("s26b sentinel {}", r));
      host_.clock->sleep_for(120ms);
      tally_.count("copy", click(CardAction::Copy) && wait_clipboard_text(host_, copy));
      const auto before = count_in_target(host_, thread);
      tally_.count("thread_insert", click(CardAction::ThreadInsert) && wait_count_above(host_, thread, before));
    }
    end_step();
  }

  void insert(std::uint32_t r) {
    const std::string answer = card_answer_text("insert", r);
    open_card(kQuestion, answer);
    const auto before = count_in_target(host_, answer);
    const bool ready = wait_card_page_ready(host_, kStepReady);
    tally_.count("insert", ready && click(CardAction::Insert) && wait_count_above(host_, answer, before));
    end_step();
  }

  void reply_option(std::uint32_t r) {
    std::vector<std::string> options;
    for (int k = 1; k <= 3; ++k) options.push_back(card_answer_text(fmt::format("option{}", k), r));
    const std::uint32_t used = card_round_option(r);
    const std::string text = options[used - 1];
    if (app()) (void)command::ask::show_reply_options_card(*app(), std::string(kQuestion), options);
    const auto before = count_in_target(host_, text);
    const bool ready = wait_card_page_ready(host_, kStepReady);
    tally_.count("option_insert", ready && click(CardAction::Option, used) && wait_count_above(host_, text, before));
    end_step();
  }

  void states_and_reading(std::uint32_t r) {
    const std::string spoken =
        fmt::format("{} This is the second sentence, read aloud for the self-test. And a third one follows it.",
                    card_answer_text("listen", r));
    open_card(fmt::format("{} 2", kQuestion), spoken);
    open_card(fmt::format("{} 3", kQuestion), spoken);
    if (wait_card_page_ready(host_, kStepReady)) {
      const bool minimised = click(CardAction::Minimise) &&
                             probe_until([](const PageProbe& p) { return !p.card && p.pill.has_value(); }) &&
                             card_window_visible() && answer_card::card_is_minimised();
      tally_.count("minimise", minimised);
      tally_.count("pill_back", click(CardAction::Pill) && wait_card_page_ready(host_, kReopenReady) &&
                                    !answer_card::card_is_minimised());
      const auto snapshot = answer_card::card_thread_snapshot();
      const bool discarded = click(CardAction::Discard) && probe_until([](const PageProbe& p) {
                               return !p.card && ((p.pill && holds(*p.pill, "undo")) ||
                                                  find_card_control(p.buttons, CardAction::Undo, 0).has_value());
                             }) &&
                             !answer_card::card_is_minimised() && card_window_visible();
      tally_.count("discard", discarded);
      tally_.count("undo", click(CardAction::Undo) && wait_card_page_ready(host_, kReopenReady) &&
                               answer_card::card_thread_snapshot() == snapshot);
      const auto listen_at = host_.clock->now();
      const bool speaking = click(CardAction::Listen) && recorder_ && wait_voice_state(*recorder_, "speaking", listen_at, 10000);
      tally_.count("listen", speaking);
      if (!speaking) {
        tally_.register_name("stop");
      } else {
        const auto stop_at = host_.clock->now();
        tally_.count("stop", click(CardAction::Stop) && wait_voice_state(*recorder_, "idle", stop_at, 1000));
      }
      voice::stop_reading_aloud();
    }
    end_step();
  }

  void keys(std::uint32_t r) {
    const std::string answer = card_answer_text("keys", r);
    open_card(kQuestion, answer);
    std::optional<ScreenPoint> head;
    if (wait_card_page_ready(host_, kStepReady))
      if (const auto probe = selftest_probe_page(host_); probe && probe->head)
        head = card_element_screen_point(host_, *probe->head, probe->dpr);
    if (!head || !title_in_front(host_, target_.expected_title)) {
      tally_.count("key_copy", false);
      tally_.count("key_return", false);
      end_step();
      return;
    }
    put_on_clipboard(host_, fmt::format("s26b sentinel {}", r));
    run_key_action(host_, KeyAction{.kind = KeyAction::Kind::ClickAt, .x = head->x, .y = head->y});
    host_.clock->sleep_for(150ms);
    bool copied = title_in_front(host_, target_.expected_title);
    if (copied) run_key_action(host_, KeyAction{.kind = KeyAction::Kind::CopyByKeyCode});
    tally_.count("key_copy", copied && wait_clipboard_text(host_, answer));
    run_key_action(host_, KeyAction{.kind = KeyAction::Kind::ClickAt, .x = head->x, .y = head->y});
    host_.clock->sleep_for(150ms);
    const auto before = count_in_target(host_, answer);
    bool returned = title_in_front(host_, target_.expected_title);
    if (returned) run_key_action(host_, KeyAction{.kind = KeyAction::Kind::Return});
    tally_.count("key_return", returned && wait_count_above(host_, answer, before));
    end_step();
  }

  const SelftestHost& host_;
  SelftestTarget target_;
  CardTally tally_;
  std::shared_ptr<VoiceStateRecorder> recorder_;
};

}  // namespace

std::string front_application_id(const SelftestHost& host) {
  auto& desktop = host.platform->desktop();
  const auto owner = desktop.front_window_owner();
  return owner && owner->pid > 0 ? desktop.application_id(owner->pid) : std::string();
}

unsigned card_selftest_rounds_from(std::optional<std::string_view> value) {
  if (!value) return kDefaultRounds;
  std::string_view text = trim(*value);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return kDefaultRounds;
  unsigned long long rounds = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return kDefaultRounds;
    rounds = rounds * 10 + static_cast<unsigned>(c - '0');
    if (rounds > kMostRounds) return kDefaultRounds;
  }
  return rounds < 1 ? kDefaultRounds : static_cast<unsigned>(rounds);
}

unsigned card_selftest_rounds() {
  const char* value = std::getenv(kCardRoundsEnv);
  return card_selftest_rounds_from(value ? std::optional<std::string_view>(value) : std::nullopt);
}

CardTally::Entry& CardTally::entry(std::string_view name) {
  const auto it = std::ranges::find(entries_, name, &Entry::name);
  if (it != entries_.end()) return *it;
  return entries_.emplace_back(Entry{std::string(name)});
}

void CardTally::count(std::string_view name, bool passed) {
  auto& e = entry(name);
  ++e.runs;
  if (passed) ++e.ok;
}

void CardTally::register_name(std::string_view name) { (void)entry(name); }

std::string CardTally::summary() const {
  std::string out;
  for (const auto& e : entries_) {
    if (!out.empty()) out += ", ";
    out += e.runs ? fmt::format("{} {}/{}", e.name, e.ok, e.runs) : fmt::format("{} not_run", e.name);
  }
  return out;
}

std::optional<PageButton> find_card_control(const std::vector<PageButton>& buttons, CardAction action, std::uint32_t option) {
  for (const auto& rule : rules_for(action, option))
    for (const auto& button : buttons)
      if (rule(button)) return button;
  if (action == CardAction::Option && option >= 1) {
    std::uint32_t seen = 0;
    for (const auto& button : buttons)
      if (holds(button.z, "ac-option") && ++seen == option) return button;
  }
  return std::nullopt;
}

bool click_card_action(const SelftestHost& host, std::string_view expected_title, CardAction action, std::uint32_t option) {
  auto& clock = *host.clock;
  const auto start = clock.now();
  while (true) {
    if (const auto probe = selftest_probe_page(host)) {
      if (const auto control = find_card_control(probe->buttons, action, option); control && !control->d) {
        const auto point = card_element_screen_point(host, control->r, probe->dpr);
        if (!point || !title_in_front(host, expected_title)) return false;
        run_key_action(host, KeyAction{.kind = KeyAction::Kind::ClickAt, .x = point->x, .y = point->y});
        return true;
      }
    }
    if (clock.now() - start >= kActionWait) return false;
    clock.sleep_for(kActionPoll);
  }
}

std::uint32_t card_round_option(std::uint32_t round) { return round == 0 ? 1 : (round - 1) % 3 + 1; }

std::string card_answer_text(std::string_view kind, std::uint32_t round) {
  return fmt::format("Card check {} {} zq{}x{}.", kind, round, round, kind.size());
}

bool wait_clipboard_text(const SelftestHost& host, std::string_view expected) {
  auto& clock = *host.clock;
  const auto start = clock.now();
  const auto want = trim(expected);
  while (true) {
    if (const auto text = clipboard_text(host); text && trim(*text) == want) return true;
    if (clock.now() - start >= kClipboardWait) return false;
    clock.sleep_for(kClipboardPoll);
  }
}

std::size_t count_in_target(const SelftestHost& host, std::string_view text) {
  const auto read = read_focused_text(host.platform->desktop(), *host.clock);
  return read ? occurrences(*read, text) : 0;
}

bool wait_count_above(const SelftestHost& host, std::string_view text, std::size_t previous) {
  auto& clock = *host.clock;
  const auto start = clock.now();
  while (clock.now() - start < kCountWait) {
    if (count_in_target(host, text) > previous) return true;
    clock.sleep_for(kCountPoll);
  }
  return false;
}

std::expected<void, std::string> VoiceStateRecorder::deliver(const events::Event& event) {
  if (event.name != "voice-state" || !event.payload.is_object()) return {};
  const auto state = event.payload.find("state");
  if (state == event.payload.end() || !state->is_string()) return {};
  std::lock_guard lock(mutex_);
  states_.emplace_back(state->get<std::string>(), clock_.now());
  return {};
}

std::optional<runtime::Clock::duration> VoiceStateRecorder::wait_for(std::string_view state, runtime::Clock::time_point since,
                                                                     std::uint64_t limit_ms) {
  const auto limit = std::chrono::milliseconds(limit_ms);
  while (true) {
    {
      std::lock_guard lock(mutex_);
      for (const auto& [name, at] : states_)
        if (name == state && at >= since) return at - since;
    }
    if (clock_.now() - since > limit) return std::nullopt;
    clock_.sleep_for(kVoicePoll);
  }
}

std::shared_ptr<VoiceStateRecorder> record_voice_states(const SelftestHost& host) {
  auto recorder = std::make_shared<VoiceStateRecorder>(*host.clock);
  if (host.events) host.events->add_sink(recorder);
  return recorder;
}

std::optional<runtime::Clock::duration> wait_voice_state(VoiceStateRecorder& recorder, std::string_view state,
                                                         runtime::Clock::time_point since, std::uint64_t limit_ms) {
  return recorder.wait_for(state, since, limit_ms);
}

void run_card_selftest(const SelftestHost& host) {
  if (const char* only = std::getenv(kCardOnlyEnv); only && trim(only) == "chips") {
    run_card_chips_selftest(host);
    return;
  }
  const unsigned rounds = card_selftest_rounds();
  const auto target = open_selftest_target(host);
  if (!target) {
    selftest_log("Card self-test: not_run=all (the target window is not in front)");
    return;
  }
  selftest_log(fmt::format("Card self-test: target={} rounds={}", target->name, rounds));
  CardRun(host, *target).run(rounds);
}

}  // namespace vireth::learn_selftest
