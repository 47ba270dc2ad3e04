// How much slower this build runs than the release build, for the tests' limits that stand for
// "at once" or "promptly" there: a limit that only a slow build misses is scaled by the factor
// here, never dropped. This is the one place that says it; tests read it through scaled().
#pragma once

#include <chrono>

namespace vireth::test_fixtures {

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer build (AddressSanitizer and UndefinedBehaviorSanitizer, RelWithDebInfo): the
// program's start, its page calls and its page loads take up to ten times as long as in the
// release build when the whole suite runs beside them.
inline constexpr int kBuildSlowdown = 10;
#else
inline constexpr int kBuildSlowdown = 1;
#endif

// `limit` as this build needs it.
template <class Rep, class Period>
constexpr std::chrono::duration<Rep, Period> scaled(std::chrono::duration<Rep, Period> limit) {
  return limit * kBuildSlowdown;
}

}  // namespace vireth::test_fixtures
