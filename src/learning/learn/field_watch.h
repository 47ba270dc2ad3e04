// The field watcher: each pasted dictation found in its field is followed there. Fields are
// registered once (several dictations share one), subscribed to their notifications, and re-read
// by the timer thread "vireth-learn-timer" 60 ms after a change, at once when the element is
// destroyed or the focus moved, and at the start of every dictation; a change made with a key
// press or click is handed to the learning decision 1.5 s after the user's last change (read
// once more then: a line that changed meanwhile waits another 1.5 s), one made without is taken
// as the application's own. At most five dictations are followed; a sixth makes
// the oldest decide at once.
//
// Thread rules: the registry lock is taken before the wake lock; notifications take only the
// wake lock. Fields are released and decisions run outside the registry lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "learning/learn/watch_state.h"
#include "platform/key_listener.h"
#include "learning/text_range/read_back.h"

namespace vireth::learn {

inline constexpr std::size_t kPendingCheckLimit = 5;
inline constexpr auto kSessionLifetime = std::chrono::seconds(600);

// What a learn session hands on with its field: the dictation's history entry, the host its
// decisions reach the application through, and the instant of the paste.
struct LearnContext {
  std::int64_t entry_id = 0;
  std::shared_ptr<LearnHost> host;
  Instant pasted_at{};
};

// True when the front application's focused window has a title holding `expected` (not empty) as
// an exact substring; the self-test waits on it for its target window.
bool window_title_contains(platform::Desktop& desktop, std::string_view expected);

// The change notifications every field watcher of the process has received so far.
std::uint64_t field_watch_notifications();

class FieldWatcher {
 public:
  // `timer_thread` false: nothing runs on its own; the caller drives run_timer_pass (tests).
  FieldWatcher(platform::Desktop& desktop, const platform::KeyListener& key_listener, runtime::Clock& clock,
               bool timer_thread = true);
  ~FieldWatcher();
  FieldWatcher(const FieldWatcher&) = delete;
  FieldWatcher& operator=(const FieldWatcher&) = delete;

  // Nothing when the dictation is now followed, else "engine", "unreadable", "gone" or
  // "earlier_dictation".
  std::optional<std::string> watch_field(text_range::TypedTextRange range, std::string typed, const LearnContext& context);

  // A dictation starts: every watched field is read and every session hands its text on.
  void dictation_started();
  // A voice command scratched the dictation: its session ends without a decision.
  void mark_dictation_scratched(std::uint64_t token);
  // Learning from edits switched off: every session ends without a decision.
  void learning_switched_off();
  // Finishes one session at once: a last reading, then its final decision.
  void run_learn_pass(std::uint64_t token);

  // One pass of the timer loop; the earliest instant something is due (none: nothing is).
  std::optional<Instant> run_timer_pass();
  std::size_t sessions() const;
  std::size_t watched_fields() const;

 private:
  struct Removed {
    std::shared_ptr<LearnCheckState> state;
    std::uint64_t token;
    std::optional<std::string> last_text;
  };
  std::optional<std::string> watch_locked(text_range::TypedTextRange& range, const std::string& typed,
                                          const LearnContext& context, const std::shared_ptr<SharedReadStats>& stats,
                                          std::vector<FieldWatch>& drop, std::vector<Removed>& removed);
  std::vector<FieldWatch> drain_locked();
  std::unique_ptr<platform::ElementWatch> subscribe(const platform::AccessibleElement& element, std::uint64_t watch_id);
  // Reads the watch's field, refreshes its places and applies the reading to its sessions (only
  // the one given); false when the read failed.
  bool read_watch(FieldWatch& watch, Instant now, std::vector<LearnEvent>& events,
                  std::optional<std::uint64_t> only = std::nullopt);
  bool key_or_click_since(Instant since) const;
  void timer_loop();

  platform::Desktop& desktop_;
  const platform::KeyListener& key_listener_;
  runtime::Clock& clock_;
  const bool timer_thread_;

  mutable std::mutex registry_mutex_;
  WatchRegistry registry_;
  std::uint64_t next_watch_id_ = 0;
  bool timer_started_ = false;

  WakeState wake_;
  StoppedTokens stopped_;
  std::atomic<bool> stopping_{false};
  std::thread timer_;
};

}  // namespace vireth::learn
