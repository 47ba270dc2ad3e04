// The event bus and the recording sink.
#include "core/events/events.h"

#include <algorithm>

namespace vireth::events {

bool is_kebab_case(std::string_view name) {
  if (name.empty() || name.front() == '-' || name.back() == '-') return false;
  char previous = 0;
  for (char c : name) {
    const bool word_char = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!word_char && !(c == '-' && previous != '-')) return false;
    previous = c;
  }
  return true;
}

void EventBus::add_sink(std::shared_ptr<Sink> sink) {
  std::lock_guard lock(mutex_);
  sinks_.push_back(std::move(sink));
}

void EventBus::remove_sink(const std::shared_ptr<Sink>& sink) {
  std::lock_guard lock(mutex_);
  std::erase(sinks_, sink);
}

std::expected<void, std::string> EventBus::emit(std::string_view name, Payload payload) {
  return deliver(Event{std::string(name), std::move(payload), std::nullopt});
}

std::expected<void, std::string> EventBus::emit_to(std::string_view window, std::string_view name, Payload payload) {
  return deliver(Event{std::string(name), std::move(payload), std::string(window)});
}

std::expected<void, std::string> EventBus::deliver(Event event) {
  if (!is_kebab_case(event.name)) return std::unexpected("event name is not kebab-case: " + event.name);
  std::vector<std::shared_ptr<Sink>> sinks;
  {
    std::lock_guard lock(mutex_);
    sinks = sinks_;
  }
  if (sinks.empty()) return std::unexpected(std::string("no event sink"));
  std::expected<void, std::string> result;
  for (const auto& sink : sinks) {
    auto delivered = sink->deliver(event);
    if (!delivered && result) result = std::move(delivered);
  }
  return result;
}

std::expected<void, std::string> RecordingSink::deliver(const Event& event) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
  }
  changed_.notify_all();
  return {};
}

std::vector<Event> RecordingSink::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<Event> RecordingSink::named(std::string_view name) const {
  std::lock_guard lock(mutex_);
  std::vector<Event> out;
  for (const auto& e : events_) {
    if (e.name == name) out.push_back(e);
  }
  return out;
}

std::size_t RecordingSink::count(std::string_view name) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(events_.begin(), events_.end(), [&](const Event& e) { return e.name == name; }));
}

bool RecordingSink::wait_for(std::string_view name, std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    return static_cast<std::size_t>(std::count_if(events_.begin(), events_.end(),
                                                  [&](const Event& e) { return e.name == name; })) >= n;
  });
}

void RecordingSink::clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

}  // namespace vireth::events
