// Process-wide hooks that start-up fills once its surfaces exist and that other parts call
// through: the busy overlay's show and hide, and the answer card's keys.
//
// Thread rules: any thread may install or read; the first installation wins and later ones are
// ignored, and a reader sees either nothing or that first value, which lives until the process ends.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <utility>

namespace vireth::actions {

template <class T>
class SetOnceSlot {
 public:
  SetOnceSlot() = default;
  SetOnceSlot(const SetOnceSlot&) = delete;
  SetOnceSlot& operator=(const SetOnceSlot&) = delete;

  // True when this call filled the slot; false when it was already filled.
  bool install(T value) {
    bool filled = false;
    std::call_once(once_, [&] {
      value_ = std::move(value);
      filled = true;
      ready_.store(true, std::memory_order_release);
    });
    return filled;
  }
  // Null until filled.
  const T* get() const { return ready_.load(std::memory_order_acquire) ? &value_ : nullptr; }

 private:
  std::once_flag once_;
  std::atomic<bool> ready_{false};
  T value_{};
};

// Shows the recording overlay as a busy indicator while a feature works, and hides it again.
// Filled by `shell::install_surface_hooks` in src/shell/program/start_hooks.cpp, at the end of the
// core initialisation (`initialize_app` in src/shell/program/run.cpp).
struct BusyOverlayHooks {
  std::function<void()> show;
  std::function<void()> hide;
};
// Turns the answer card's Enter and copy keys on or off.
using AnswerCardKeysHook = std::function<void(bool on)>;

inline SetOnceSlot<BusyOverlayHooks> BUSY_OVERLAY_HOOKS;
inline SetOnceSlot<AnswerCardKeysHook> ANSWER_CARD_KEYS_HOOK;

}  // namespace vireth::actions
