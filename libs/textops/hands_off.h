// Stand-in for the self-test runner's HANDS_OFF flag: while it is set, nothing here sends keys
// or writes the clipboard. The self-test runner owns the real flag and replaces this file.
#pragma once

#include <atomic>

namespace vireth::textops {

inline std::atomic<bool> HANDS_OFF{false};

inline bool hands_off() { return HANDS_OFF.load(std::memory_order_relaxed); }

}  // namespace vireth::textops
