// The simulated keyboard of the key listener: tests inject key, modifier and mouse-button changes
// (and the simulated desktop's keyboard passes on every key it presses), which reach every watch
// and the handler of a matching grab; a test marks combinations as taken
// by another application, refuses the listening permission or makes watches fail to start.
// Injected changes are delivered on the injecting thread, one at a time. Releasing a watch or a
// grab waits for a call of its own sink or handler running on another thread, never for the rest
// of a delivery: a sink may take a lock whose holder is releasing another watch or grab.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/key_listener.h"

namespace vireth::platform {

class SimKeys {
 public:
  // A key (0-113) going down or up with the modifiers now held; true when a grab took it (the
  // focused application does not see it).
  bool key(std::uint8_t key, bool pressed);
  // A modifier bit going down or up (kind 1 events).
  void modifier(std::uint32_t bit, bool pressed);
  // Presses the modifiers of `modifiers`, clicks `key` and lets everything go again.
  void chord(std::uint32_t modifiers, std::uint8_t key);
  std::uint32_t held_modifiers() const;

  void set_trusted(bool trusted);
  bool trusted() const;
  // A watch started from now on fails with `error` (none: watches start).
  void set_watch_error(std::optional<std::string> error);
  // Another application holds `chord` (grabs of it fail with kChordTaken).
  void occupy(KeyChord chord);
  std::size_t watch_count() const;
  // What the system reports as the seconds since the last key or button press (none: unknown).
  void set_seconds_since_input(std::optional<double> seconds);
  std::optional<double> seconds_since_input() const;

 private:
  friend class SimKeyListener;
  struct Grab {
    std::function<void(ChordState)> handler;  // the handler given to the listener's grab
    bool held = false;
    int id = 0;  // from next_id_, as a watch's
  };
  using ChordKey = std::pair<std::uint32_t, std::uint8_t>;  // pair-level modifiers, key

  bool deliver(const RawKeyEvent& event);  // true when a grab's handler was called
  // Runs `call` as the call of watch or grab `id` when `kept()` (under mutex_) says it is still
  // there: a release that comes while it runs waits for it.
  void call_if_kept(int id, const std::function<bool()>& kept, const std::function<void()>& call);
  // With `lock` on mutex_ held and watch or grab `id` already removed: waits for a call of it that
  // another thread is running to return.
  void wait_for_call_of(int id, std::unique_lock<std::mutex>& lock);

  mutable std::mutex mutex_;
  mutable std::recursive_mutex deliver_mutex_;  // one injection at a time; taken before mutex_
  std::condition_variable call_done_;
  std::uint32_t held_ = 0;            // under deliver_mutex_
  std::map<int, std::function<void(const RawKeyEvent&)>> watches_;  // under mutex_
  std::map<ChordKey, Grab> grabs_;                                   // under mutex_
  std::vector<int> calling_;          // under mutex_: the sinks and handlers running, innermost last
  std::thread::id delivering_;        // under mutex_: the thread of those calls
  std::set<ChordKey> occupied_;                                      // under mutex_
  bool trusted_ = true;                                               // under mutex_
  std::optional<std::string> watch_error_;                           // under mutex_
  int next_id_ = 1;                                                   // under mutex_
  std::optional<double> seconds_since_input_;                         // under mutex_
};

std::unique_ptr<KeyListener> sim_key_listener_service(std::shared_ptr<SimKeys> keys);

// The pair-level form of a modifier set (a side bit widened to its pair): what a grab compares.
std::uint32_t widen_modifier_sides(std::uint32_t modifiers);

}  // namespace vireth::platform
