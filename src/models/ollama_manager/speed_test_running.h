// Smallest form of the speed self-test's flag that the local model server reads: set while the
// transcription speed self-test measures. The self-test subsystem owns it and will set it.
#pragma once

#include <atomic>

namespace vireth::selftest {

inline std::atomic<bool> speed_test_running{false};

}  // namespace vireth::selftest
