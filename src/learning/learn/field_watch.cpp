// The field watcher (see field_watch.h).
#include "learning/learn/field_watch.h"

#include <pthread.h>

#include <algorithm>
#include <string>

#include "common/utf16.h"
#include "learning/user_input/user_input.h"
#include "core/logging/log.h"

namespace vireth::learn {
namespace {

using namespace std::chrono_literals;
using platform::text_units::to_utf8;

bool valid_utf16(std::u16string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

std::u16string_view span_of(const InsertionWindow& w) {
  return std::u16string_view(w.text).substr(w.start, w.end - w.start);
}

// [s, e) and [s2, e2) overlap; an empty span counts as one unit.
bool spans_overlap(std::size_t s, std::size_t e, std::size_t s2, std::size_t e2) {
  return s < std::max(e2, s2 + 1) && s2 < std::max(e, s + 1);
}

void add_read_stats(const WatchRegistry& registry, std::uint64_t watch_id, const text_range::CaretReadStats& read) {
  for (const auto& t : registry.timers) {
    if (t.watch_id != watch_id || !t.session) continue;
    auto& stats = *t.session->stats;
    stats.reads += read.reads;
    stats.units += read.units;
    stats.micros += read.micros;
    auto max = stats.max_units.load();
    while (read.max_units > max && !stats.max_units.compare_exchange_weak(max, read.max_units)) {
    }
  }
}

Insertion insertion_of(const text_range::TypedTextRange& range, std::int64_t entry_id) {
  return Insertion{InsertionWindow{range.window, range.typed_start, range.typed_end, range.reaches_start, range.reaches_end},
                   entry_id, range.typed_end - range.typed_start, false, true};
}

}  // namespace

namespace {
std::atomic<std::uint64_t> notifications_received{0};
}  // namespace

std::uint64_t field_watch_notifications() { return notifications_received.load(std::memory_order_relaxed); }

bool window_title_contains(platform::Desktop& desktop, std::string_view expected) {
  if (expected.empty()) return false;
  const auto title = text_range::focused_window_title(desktop);
  return title && title->find(expected) != std::string::npos;
}

FieldWatcher::FieldWatcher(platform::Desktop& desktop, const platform::KeyListener& key_listener, runtime::Clock& clock,
                           bool timer_thread)
    : desktop_(desktop), key_listener_(key_listener), clock_(clock), timer_thread_(timer_thread) {}

FieldWatcher::~FieldWatcher() {
  stopping_ = true;
  wake_.request_read_all(clock_.now());
  if (timer_.joinable()) timer_.join();
  // The subscriptions go before the wake state their notifications write into.
  std::lock_guard lock(registry_mutex_);
  registry_.watches.clear();
}

bool FieldWatcher::key_or_click_since(Instant since) const {
  return user_input_since(since, key_listener_, clock_) == InputSeen::Yes;
}

std::unique_ptr<platform::ElementWatch> FieldWatcher::subscribe(const platform::AccessibleElement& element,
                                                                std::uint64_t watch_id) {
  return desktop_.watch_element(element, [this, watch_id](platform::ElementEvent event) {
    notifications_received.fetch_add(1, std::memory_order_relaxed);
    const auto kind = event == platform::ElementEvent::destroyed       ? WatchEventKind::element_destroyed
                      : event == platform::ElementEvent::focus_changed ? WatchEventKind::focus_changed
                                                                       : WatchEventKind::value_changed;
    wake_.queue_event(WatchEvent{watch_id, kind, clock_.now()});
  });
}

std::vector<FieldWatch> FieldWatcher::drain_locked() { return apply_watch_events(registry_, wake_.drain()); }

std::optional<std::string> FieldWatcher::watch_field(text_range::TypedTextRange range, std::string typed,
                                                     const LearnContext& context) {
  auto stats = std::make_shared<SharedReadStats>();
  auto& thread_stats = text_range::caret_read_stats();
  stats->reads = thread_stats.reads;
  stats->units = thread_stats.units;
  stats->max_units = thread_stats.max_units;
  stats->micros = thread_stats.micros;
  thread_stats = {};
  const auto generation = learning_generation();

  std::vector<FieldWatch> drop;
  std::vector<Removed> removed;
  std::optional<std::string> reason;
  {
    std::lock_guard lock(registry_mutex_);
    drop = drain_locked();
    reason = watch_locked(range, typed, context, stats, drop, removed);
    if (reason && (*reason == "unreadable" || *reason == "earlier_dictation"))
      VIRETH_INFO(kLearnTarget, "Learn from my edits: found, but not followed ({})", *reason);
    if (!reason && timer_thread_ && !timer_started_) {
      timer_started_ = true;
      timer_ = std::thread([this] { timer_loop(); });
    }
  }
  drop.clear();
  if (reason) return reason;
  wake_.request_wake();
  for (auto& r : removed)
    if (!is_session_stopped(stopped_, r.token, generation)) decide_learned_fix(*r.state, r.last_text, true);
  return std::nullopt;
}

std::optional<std::string> FieldWatcher::watch_locked(text_range::TypedTextRange& range, const std::string& typed,
                                                      const LearnContext& context,
                                                      const std::shared_ptr<SharedReadStats>& stats,
                                                      std::vector<FieldWatch>& drop, std::vector<Removed>& removed) {
  const Instant now = clock_.now();
  const auto token = static_cast<std::uint64_t>(context.entry_id);
  const auto key = range.element->hash();
  auto watch = std::find_if(registry_.watches.begin(), registry_.watches.end(),
                            [&](const FieldWatch& w) { return w.element && w.element->hash() == key; });
  if (watch != registry_.watches.end()) {
    const bool all_closed = std::all_of(watch->insertions.begin(), watch->insertions.end(),
                                        [](const Insertion& i) { return i.closed; });
    if (!all_closed) {
      text_range::caret_read_stats() = {};
      const auto reading = read_watched_field(*watch->element, clock_);
      add_read_stats(registry_, watch->id, text_range::caret_read_stats());
      text_range::caret_read_stats() = {};
      if (!reading) return "unreadable";
      std::vector<std::pair<std::size_t, std::size_t>> earlier;
      for (const auto& ins : watch->insertions) {
        if (ins.closed || ins.window.text.empty() || ins.window.text.size() > reading->text.size()) continue;
        const auto places = text_range::find_occurrences(reading->text, ins.window.text, 0, reading->text.size(), 2);
        if (places.size() == 1) earlier.emplace_back(places[0] + ins.window.start, places[0] + ins.window.end);
      }
      update_insertions(watch->insertions, *reading);
      const auto fresh = insertion_of(range, context.entry_id);
      if (const auto at = locate_insertion(fresh.window, reading->text, reading->reaches_start, reading->reaches_end)) {
        for (const auto& [s, e] : earlier)
          if (spans_overlap(at->first, at->second, s, e)) return "earlier_dictation";
      }
    }
    watch->insertions.push_back(insertion_of(range, context.entry_id));
  } else {
    const auto id = ++next_watch_id_;
    auto subscription = subscribe(*range.element, id);
    if (!subscription)
      VIRETH_INFO(kLearnTarget, "Learn from my edits: the field sends no change notifications; read at the next press");
    FieldWatch added{.id = id, .insertions = {insertion_of(range, context.entry_id)}, .element = std::move(range.element),
                     .subscription = std::move(subscription), .started_at = now, .last_read = now};
    registry_.watches.push_back(std::move(added));
    watch = std::prev(registry_.watches.end());
  }
  watch->started_at = now;
  const auto ins = std::find_if(watch->insertions.begin(), watch->insertions.end(),
                                [&](const Insertion& i) { return i.entry_id == context.entry_id; });
  if (ins == watch->insertions.end() || ins->closed || !valid_utf16(span_of(ins->window))) return "gone";
  std::string span_text = to_utf8(span_of(ins->window));

  std::string baseline = span_text;
  std::optional<Instant> decide_at;
  // A pasted list shown in the editor's list form is not an edit of the user's.
  if (user_input_since(context.pasted_at, key_listener_, clock_) == InputSeen::Yes &&
      !text_range::same_words_or_list_form(span_of(ins->window), platform::text_units::to_utf16(typed))) {
    baseline = typed;
    decide_at = now;
  }
  auto state = std::make_shared<LearnCheckState>(baseline, context.host, token);
  state->stats = stats;
  registry_.timers.push_back(SessionTimer{.last_text = span_text, .start = now, .input_baseline = context.pasted_at,
                                          .deadline = decide_at, .session = state, .watch_id = watch->id, .token = token});
  while (registry_.timers.size() > kPendingCheckLimit) {
    auto oldest = std::move(registry_.timers.front());
    registry_.timers.erase(registry_.timers.begin());
    remove_places(registry_, oldest.watch_id, oldest.token);
    removed.push_back(Removed{oldest.session, oldest.token, oldest.last_text});
  }
  auto orphans = take_orphan_watches(registry_);
  std::move(orphans.begin(), orphans.end(), std::back_inserter(drop));
  return std::nullopt;
}

bool FieldWatcher::read_watch(FieldWatch& watch, Instant now, std::vector<LearnEvent>& events,
                              std::optional<std::uint64_t> only) {
  const Instant key_check = watch.last_read - 2s;
  watch.last_read = now;
  text_range::caret_read_stats() = {};
  std::optional<text_range::CaretText> reading;
  const bool open = std::any_of(watch.insertions.begin(), watch.insertions.end(), [](const Insertion& i) { return !i.closed; });
  if (open) reading = read_watched_field(*watch.element, clock_);
  add_read_stats(registry_, watch.id, text_range::caret_read_stats());
  text_range::caret_read_stats() = {};
  if (open && !reading) return false;
  if (reading) update_insertions(watch.insertions, *reading);
  for (const auto& ins : watch.insertions) {
    const auto timer = std::find_if(registry_.timers.begin(), registry_.timers.end(), [&](const SessionTimer& t) {
      return t.watch_id == watch.id && t.token == static_cast<std::uint64_t>(ins.entry_id);
    });
    if (timer == registry_.timers.end() || (only && timer->token != *only)) continue;
    if (ins.closed) {
      timer->deadline.reset();
      timer->start = now - kSessionLifetime - 1s;
      continue;
    }
    if (!reading) continue;
    update_session_timer(*timer, to_utf8(span_of(ins.window)), key_check, now, events,
                         [this](Instant since) { return key_or_click_since(since); });
  }
  return true;
}

std::optional<Instant> FieldWatcher::run_timer_pass() {
  const auto generation = learning_generation();
  std::vector<FieldWatch> drop;
  std::vector<LearnEvent> events;
  std::optional<Instant> earliest;
  {
    std::lock_guard lock(registry_mutex_);
    drop = drain_locked();
    const Instant now = clock_.now();
    auto consider = [&](Instant at) { earliest = earliest ? std::min(*earliest, at) : at; };
    for (const auto& w : registry_.watches)
      if (w.read_deadline) consider(*w.read_deadline);
    for (const auto& t : registry_.timers) {
      if (t.deadline) consider(*t.deadline);
      consider(t.start + kSessionLifetime);
    }
    if (!earliest || now < *earliest) return earliest;

    std::vector<std::uint64_t> finish, read;
    for (auto& w : registry_.watches) {
      if (!w.read_deadline || *w.read_deadline > now) continue;
      w.read_deadline.reset();
      read.push_back(w.id);
      const bool focus_moved = std::exchange(w.focus_changed, false);
      if (!read_watch(w, now, events)) {
        finish.push_back(w.id);
        continue;
      }
      if (focus_moved) {
        const auto pid = w.element->pid();
        const auto focused = pid ? desktop_.application_focused_element(*pid) : nullptr;
        if (focused && focused->hash() != w.element->hash()) finish.push_back(w.id);
      }
    }
    // An edit is decided only on the line as it still is: the field is read once more before it,
    // since a busy desktop can hand the notifications of the user's last keys over late. A line
    // that changed since is a change like any other, and with the user's input it is handed on
    // 1.5 s after this reading instead. A failed reading leaves the decision on the last text.
    for (auto& w : registry_.watches) {
      const bool due = std::any_of(registry_.timers.begin(), registry_.timers.end(), [&](const SessionTimer& t) {
        return t.watch_id == w.id && t.deadline && *t.deadline <= now;
      });
      if (!due || std::find(read.begin(), read.end(), w.id) != read.end()) continue;
      (void)read_watch(w, now, events);
    }
    for (auto it = registry_.timers.begin(); it != registry_.timers.end();) {
      const bool finished = std::find(finish.begin(), finish.end(), it->watch_id) != finish.end() ||
                            it->start + kSessionLifetime <= now;
      if (finished) {
        events.push_back(LearnEvent{it->token, it->session, LearnRead{it->last_text, true}});
        remove_places(registry_, it->watch_id, it->token);
        it = registry_.timers.erase(it);
        continue;
      }
      if (it->deadline && *it->deadline <= now) {
        it->deadline.reset();
        events.push_back(LearnEvent{it->token, it->session, LearnRead{it->last_text, false}});
      }
      ++it;
    }
    auto orphans = take_orphan_watches(registry_);
    std::move(orphans.begin(), orphans.end(), std::back_inserter(drop));
  }
  drop.clear();
  for (const auto& event : events) dispatch_learn_event(event, generation, stopped_);
  return clock_.now();  // something was due: look again at once
}

void FieldWatcher::timer_loop() {
  // Linux keeps 15 bytes of a thread's name and refuses a longer one outright, which would leave
  // this thread with the name of the learn session thread that started it ("vireth-learn").
  const std::string name = "vireth-learn-timer";
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
  while (!stopping_) {
    const auto due = run_timer_pass();
    if (due && *due <= clock_.now()) continue;
    if (stopping_) break;
    wake_.wait(due, clock_);
  }
}

void FieldWatcher::dictation_started() { wake_.request_read_all(clock_.now()); }

void FieldWatcher::mark_dictation_scratched(std::uint64_t token) {
  stopped_.stop(token);
  wake_.cancel_token(token);
}

void FieldWatcher::learning_switched_off() { wake_.learning_switched_off(); }

void FieldWatcher::run_learn_pass(std::uint64_t token) {
  const auto generation = learning_generation();
  std::vector<FieldWatch> drop;
  std::vector<LearnEvent> events;
  std::shared_ptr<LearnCheckState> session;
  std::optional<std::string> last_text;
  {
    std::lock_guard lock(registry_mutex_);
    drop = drain_locked();
    const auto timer = std::find_if(registry_.timers.begin(), registry_.timers.end(),
                                    [&](const SessionTimer& t) { return t.token == token; });
    if (timer != registry_.timers.end()) {
      const auto watch = std::find_if(registry_.watches.begin(), registry_.watches.end(),
                                      [&](const FieldWatch& w) { return w.id == timer->watch_id; });
      // The session's own place only: the other sessions of the field keep their texts for the loop.
      if (watch != registry_.watches.end()) read_watch(*watch, clock_.now(), events, token);
      timer->deadline.reset();
      session = timer->session;
      last_text = timer->last_text;
      remove_places(registry_, timer->watch_id, token);
      registry_.timers.erase(timer);
      auto orphans = take_orphan_watches(registry_);
      std::move(orphans.begin(), orphans.end(), std::back_inserter(drop));
    }
  }
  drop.clear();
  for (const auto& event : events) dispatch_learn_event(event, generation, stopped_);
  if (session && !is_session_stopped(stopped_, token, generation)) decide_learned_fix(*session, last_text, true);
}

std::size_t FieldWatcher::sessions() const {
  std::lock_guard lock(registry_mutex_);
  return registry_.timers.size();
}

std::size_t FieldWatcher::watched_fields() const {
  std::lock_guard lock(registry_mutex_);
  return registry_.watches.size();
}

}  // namespace vireth::learn
