// The read-back's shared state: the wake state that field notifications, dictation starts,
// scratched dictations and switching learning off write into, the registry of watched fields and
// session timers that the timer thread applies it to, the rule that turns one fresh reading into
// learn events, and the dispatch of those events to the learning decision.
//
// Thread rules: the registry lock is taken before the wake lock, never the other way round.
// Learn events are dispatched outside every lock; a session whose token was stopped, or whose
// events were queued before learning was switched off, is never decided.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "learning/learn/decision.h"
#include "learning/learn/insertion.h"
#include "platform/desktop.h"
#include "core/runtime/clock.h"

namespace vireth::learn {

using Instant = runtime::Clock::time_point;

enum class WatchEventKind : std::uint8_t { value_changed = 0, element_destroyed = 1, focus_changed = 2 };
struct WatchEvent {
  std::uint64_t watch_id = 0;
  WatchEventKind kind = WatchEventKind::value_changed;
  Instant time{};
  bool operator==(const WatchEvent&) const = default;
};

inline constexpr std::size_t kWatchQueueLimit = 256;
inline constexpr std::size_t kStoppedTokenLimit = 64;

// What the timer thread takes out of the wake state in one pass.
struct DrainedWake {
  std::vector<WatchEvent> events;
  std::vector<std::uint64_t> cancelled;
  std::optional<Instant> read_all;
  bool reset = false;
};

// Raised each time learning from edits is switched off.
std::uint64_t learning_generation();

class WakeState {
 public:
  // A notification: an event of the same watch and kind as the last queued one only moves its time.
  void queue_event(const WatchEvent& event);
  // The start of a dictation: every watch and session is due at `now`.
  void request_read_all(Instant now);
  void cancel_token(std::uint64_t token);
  // Wakes the timer thread with nothing queued.
  void request_wake();
  // Learning switched off: the generation is raised first, then everything queued is dropped.
  void learning_switched_off();
  DrainedWake drain();
  // Waits until woken or `until` (none: until woken); returns at once while the wake flag is set.
  void wait(std::optional<Instant> until, runtime::Clock& clock);
  bool woken() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<WatchEvent> queue_;
  std::vector<std::uint64_t> cancelled_;
  std::optional<Instant> read_all_;
  bool reset_ = false;
  bool wake_ = false;
};

// The most recent stopped session tokens; every later learn event of such a session is dropped.
class StoppedTokens {
 public:
  void stop(std::uint64_t token);
  bool contains(std::uint64_t token) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::uint64_t> tokens_;
};

bool is_session_stopped(const StoppedTokens& stopped, std::uint64_t token, std::uint64_t generation);

// One watched text element; each insertion is one session's place in it (its token is the
// insertion's entry id).
struct FieldWatch {
  std::uint64_t id = 0;
  std::vector<Insertion> insertions;
  std::unique_ptr<platform::AccessibleElement> element;
  std::unique_ptr<platform::ElementWatch> subscription;  // none: the field sends no notifications
  Instant started_at{};
  Instant last_read{};
  std::optional<Instant> read_deadline;
  bool focus_changed = false;
};

struct SessionTimer {
  std::optional<std::string> last_text;
  Instant start{};
  Instant input_baseline{};
  std::optional<Instant> deadline;
  std::shared_ptr<LearnCheckState> session;
  std::uint64_t watch_id = 0;
  std::uint64_t token = 0;
};

struct WatchRegistry {
  std::vector<FieldWatch> watches;
  std::vector<SessionTimer> timers;
};

inline constexpr auto kValueChangedDelay = std::chrono::milliseconds(60);
inline constexpr auto kUserEditDelay = std::chrono::milliseconds(1500);

// Applies a drain to the registry (its lock held). A reset drops every timer, without a decision,
// and every watch; the watches no timer refers to any longer are returned for release.
std::vector<FieldWatch> apply_watch_events(WatchRegistry& registry, DrainedWake drained);
// Takes out the watches no timer refers to (registry lock held).
std::vector<FieldWatch> take_orphan_watches(WatchRegistry& registry);
// Removes the session's place from its watch.
void remove_places(WatchRegistry& registry, std::uint64_t watch_id, std::uint64_t token);

struct LearnRead {
  std::optional<std::string> text;
  bool final = false;
};
struct LearnTakenAsOwn {
  std::string text;
};
struct LearnEvent {
  std::uint64_t token = 0;
  std::shared_ptr<LearnCheckState> session;
  std::variant<LearnRead, LearnTakenAsOwn> work;
};

// Whether a real key press or click happened after the instant.
using KeyOrClickSince = std::function<bool(Instant)>;

// One fresh reading of a session's place: a change with input is handed on 1.5 s after the
// user's last change; one without is the application's own.
void update_session_timer(SessionTimer& timer, const std::optional<std::string>& text, Instant key_check, Instant now,
                          std::vector<LearnEvent>& events, const KeyOrClickSince& key_or_click_since);

void dispatch_learn_event(const LearnEvent& event, std::uint64_t generation, const StoppedTokens& stopped);

}  // namespace vireth::learn
