// The read-back's shared state (see watch_state.h).
#include "learning/learn/watch_state.h"

#include <algorithm>
#include <iterator>

namespace vireth::learn {
namespace {

std::atomic<std::uint64_t> generation{0};

}  // namespace

std::uint64_t learning_generation() { return generation.load(); }

void WakeState::queue_event(const WatchEvent& event) {
  {
    std::lock_guard lock(mutex_);
    if (!queue_.empty() && queue_.back().watch_id == event.watch_id && queue_.back().kind == event.kind) {
      queue_.back().time = event.time;
    } else {
      if (queue_.size() >= kWatchQueueLimit) queue_.erase(queue_.begin());
      queue_.push_back(event);
    }
    wake_ = true;
  }
  changed_.notify_all();
}

void WakeState::request_read_all(Instant now) {
  {
    std::lock_guard lock(mutex_);
    read_all_ = now;
    wake_ = true;
  }
  changed_.notify_all();
}

void WakeState::request_wake() {
  {
    std::lock_guard lock(mutex_);
    wake_ = true;
  }
  changed_.notify_all();
}

void WakeState::cancel_token(std::uint64_t token) {
  {
    std::lock_guard lock(mutex_);
    cancelled_.push_back(token);
    wake_ = true;
  }
  changed_.notify_all();
}

void WakeState::learning_switched_off() {
  generation.fetch_add(1);
  {
    std::lock_guard lock(mutex_);
    queue_.clear();
    cancelled_.clear();
    read_all_.reset();
    reset_ = true;
    wake_ = true;
  }
  changed_.notify_all();
}

DrainedWake WakeState::drain() {
  std::lock_guard lock(mutex_);
  DrainedWake out{std::exchange(queue_, {}), std::exchange(cancelled_, {}), std::exchange(read_all_, std::nullopt),
                  std::exchange(reset_, false)};
  wake_ = false;
  return out;
}

void WakeState::wait(std::optional<Instant> until, runtime::Clock& clock) {
  std::unique_lock lock(mutex_);
  if (wake_) return;
  if (!until) {
    changed_.wait(lock, [this] { return wake_; });
    return;
  }
  const auto now = clock.now();
  if (*until <= now) return;
  changed_.wait_for(lock, *until - now, [this] { return wake_; });
}

bool WakeState::woken() const {
  std::lock_guard lock(mutex_);
  return wake_;
}

void StoppedTokens::stop(std::uint64_t token) {
  std::lock_guard lock(mutex_);
  std::erase(tokens_, token);
  tokens_.push_back(token);
  if (tokens_.size() > kStoppedTokenLimit) tokens_.erase(tokens_.begin());
}

bool StoppedTokens::contains(std::uint64_t token) const {
  std::lock_guard lock(mutex_);
  return std::find(tokens_.begin(), tokens_.end(), token) != tokens_.end();
}

bool is_session_stopped(const StoppedTokens& stopped, std::uint64_t token, std::uint64_t generation_seen) {
  return generation_seen != learning_generation() || stopped.contains(token);
}

std::vector<FieldWatch> apply_watch_events(WatchRegistry& registry, DrainedWake drained) {
  std::vector<FieldWatch> released;
  if (drained.reset) {
    registry.timers.clear();
    released = std::exchange(registry.watches, {});
  }
  for (const auto token : drained.cancelled) {
    std::erase_if(registry.timers, [&](const SessionTimer& t) { return t.token == token; });
    for (auto& w : registry.watches)
      std::erase_if(w.insertions, [&](const Insertion& i) { return static_cast<std::uint64_t>(i.entry_id) == token; });
  }
  for (const auto& event : drained.events) {
    const auto watch = std::find_if(registry.watches.begin(), registry.watches.end(),
                                    [&](const FieldWatch& w) { return w.id == event.watch_id; });
    if (watch == registry.watches.end()) continue;
    switch (event.kind) {
      case WatchEventKind::value_changed: watch->read_deadline = event.time + kValueChangedDelay; break;
      case WatchEventKind::element_destroyed: watch->read_deadline = event.time; break;
      case WatchEventKind::focus_changed:
        watch->read_deadline = event.time;
        watch->focus_changed = true;
        break;
    }
  }
  if (drained.read_all && !registry.timers.empty()) {
    for (auto& w : registry.watches) w.read_deadline = *drained.read_all;
    for (auto& t : registry.timers) t.deadline = *drained.read_all;
  }
  auto orphans = take_orphan_watches(registry);
  std::move(orphans.begin(), orphans.end(), std::back_inserter(released));
  return released;
}

void remove_places(WatchRegistry& registry, std::uint64_t watch_id, std::uint64_t token) {
  for (auto& w : registry.watches)
    if (w.id == watch_id)
      std::erase_if(w.insertions, [&](const Insertion& i) { return static_cast<std::uint64_t>(i.entry_id) == token; });
}

std::vector<FieldWatch> take_orphan_watches(WatchRegistry& registry) {
  std::vector<FieldWatch> released;
  for (auto it = registry.watches.begin(); it != registry.watches.end();) {
    const bool referred = std::any_of(registry.timers.begin(), registry.timers.end(),
                                      [&](const SessionTimer& t) { return t.watch_id == it->id; });
    if (referred) {
      ++it;
    } else {
      released.push_back(std::move(*it));
      it = registry.watches.erase(it);
    }
  }
  return released;
}

void update_session_timer(SessionTimer& timer, const std::optional<std::string>& text, Instant key_check, Instant now,
                          std::vector<LearnEvent>& events, const KeyOrClickSince& key_or_click_since) {
  if (!text || text == timer.last_text) return;
  const Instant since = std::max(timer.input_baseline, key_check);
  if (!key_or_click_since(since)) {
    if (timer.deadline) {
      timer.deadline.reset();
      events.push_back(LearnEvent{timer.token, timer.session, LearnRead{timer.last_text, false}});
    }
    timer.last_text = *text;
    events.push_back(LearnEvent{timer.token, timer.session, LearnTakenAsOwn{*text}});
    return;
  }
  timer.last_text = *text;
  timer.deadline = now + kUserEditDelay;
}

void dispatch_learn_event(const LearnEvent& event, std::uint64_t generation_seen, const StoppedTokens& stopped) {
  if (!event.session || is_session_stopped(stopped, event.token, generation_seen)) return;
  if (const auto* own = std::get_if<LearnTakenAsOwn>(&event.work)) {
    take_as_apps_own(*event.session, own->text);
    return;
  }
  const auto& read = std::get<LearnRead>(event.work);
  decide_learned_fix(*event.session, read.text, read.final);
}

}  // namespace vireth::learn
