// The process-wide hands-off flag of a self-test run that drives no window: while it is set,
// nothing here sends keys or writes the clipboard, and the application's keyboard simulator is
// not created. The self-test runner sets it once, before its first test, and nothing clears it.
#pragma once

#include <atomic>

namespace vireth::textops {

inline std::atomic<bool> HANDS_OFF{false};

inline void set_hands_off() { HANDS_OFF.store(true, std::memory_order_release); }
inline bool hands_off() { return HANDS_OFF.load(std::memory_order_acquire); }

}  // namespace vireth::textops
