// The process's last insertion records and their desktop world (see insertion_world.h).
#include "assistant/command/insertion_world.h"

#include <mutex>

#include "textops/focus.h"

namespace vireth::command {
namespace {

// Forwards to the connected world; without one, nothing is in front and nobody typed.
class ProcessWorld final : public InsertionWorld {
 public:
  void connect(InsertionWorld* world) {
    std::lock_guard lock(mutex_);
    world_ = world;
  }
  runtime::Clock& clock() override {
    auto* w = get();
    return w ? w->clock() : runtime::steady_clock();
  }
  std::optional<std::int32_t> front_pid() override {
    auto* w = get();
    return w ? w->front_pid() : std::nullopt;
  }
  bool event_tap_running() override {
    auto* w = get();
    return w && w->event_tap_running();
  }
  std::optional<Instant> last_user_input_instant() override {
    auto* w = get();
    return w ? w->last_user_input_instant() : std::nullopt;
  }
  std::uint8_t seconds_since_user_input(Instant since) override {
    auto* w = get();
    return w ? w->seconds_since_user_input(since) : 2;
  }

 private:
  InsertionWorld* get() {
    std::lock_guard lock(mutex_);
    return world_;
  }
  std::mutex mutex_;
  InsertionWorld* world_ = nullptr;
};

ProcessWorld& process_world() {
  static ProcessWorld world;
  return world;
}

}  // namespace

std::optional<std::int32_t> DesktopInsertionWorld::front_pid() {
  const auto app = textops::get_frontmost_app(desktop_);
  if (!app) return std::nullopt;
  return app->pid;
}

bool DesktopInsertionWorld::event_tap_running() { return taps_.running.load(std::memory_order_acquire) > 0; }

std::optional<Instant> DesktopInsertionWorld::last_user_input_instant() {
  const auto last = taps_.last_event.load(std::memory_order_acquire);
  if (last == 0) return std::nullopt;
  return Instant{std::chrono::microseconds(last - 1)};
}

std::uint8_t DesktopInsertionWorld::seconds_since_user_input(Instant since) {
  return static_cast<std::uint8_t>(learn::user_input_since(since, listener_, clock_, taps_));
}

InsertionRecords& insertion_records() {
  static InsertionRecords records(process_world());
  return records;
}

void connect_insertion_world(InsertionWorld* world) { process_world().connect(world); }

}  // namespace vireth::command
