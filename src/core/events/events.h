// Events from the core to the pages: a kebab-case name ("models-updated") and a JSON payload
// whose object keys keep their declared order, delivered to every sink of a bus. The page hosts
// add sinks; tests add a RecordingSink.
//
// Thread rules: every member may be called from any thread. Sinks are called on the emitting
// thread, outside the bus's lock, and must not block for long.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace vireth::events {

using Payload = nlohmann::ordered_json;

struct Event {
  std::string name;
  Payload payload;
  std::optional<std::string> window;  // one window of the pages; none: every window
};

class Sink {
 public:
  virtual ~Sink() = default;
  // Fails when the event could not be delivered.
  virtual std::expected<void, std::string> deliver(const Event& event) = 0;
};

// Lower-case letters and digits in words joined by single "-".
bool is_kebab_case(std::string_view name);

class EventBus {
 public:
  EventBus() = default;
  EventBus(const EventBus&) = delete;
  EventBus& operator=(const EventBus&) = delete;

  void add_sink(std::shared_ptr<Sink> sink);
  void remove_sink(const std::shared_ptr<Sink>& sink);

  // Delivers to every sink. Fails for a name that is not kebab-case, when no sink is present,
  // or with the first sink's failure (the other sinks still receive the event).
  std::expected<void, std::string> emit(std::string_view name, Payload payload);
  std::expected<void, std::string> emit_to(std::string_view window, std::string_view name, Payload payload);
  // emit_to for a window label, emit for "" (every window): the form the application handle's
  // event sink takes.
  std::expected<void, std::string> send(std::string_view window, std::string_view name, Payload payload) {
    return window.empty() ? emit(name, std::move(payload)) : emit_to(window, name, std::move(payload));
  }

 private:
  std::expected<void, std::string> deliver(Event event);

  std::mutex mutex_;
  std::vector<std::shared_ptr<Sink>> sinks_;
};

// Keeps every event it receives, for tests.
class RecordingSink final : public Sink {
 public:
  std::expected<void, std::string> deliver(const Event& event) override;

  std::vector<Event> events() const;
  // The events of one name, in order.
  std::vector<Event> named(std::string_view name) const;
  std::size_t count(std::string_view name) const;
  // Waits until `count(name) >= n` or the timeout passes; true when reached.
  bool wait_for(std::string_view name, std::size_t n, std::chrono::milliseconds timeout) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Event> events_;
};

}  // namespace vireth::events
