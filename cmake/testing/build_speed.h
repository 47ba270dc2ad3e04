// How much slower this build runs than the release build, for the tests' limits that stand for
// "at once" or "promptly" there: a limit that only a slow build misses is scaled by the factor
// here, never dropped. This is the one place that says it; tests read it through scaled() and
// scaled_run(), and the test list reads kRunSlowdown for the time a whole test may take.
#pragma once

#include <chrono>

namespace vireth::test_fixtures {

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer build (AddressSanitizer and UndefinedBehaviorSanitizer, RelWithDebInfo). Measured
// on the slowest bounded page call, a list of 40,000 custom words (a megabyte of JSON decoded,
// kept and written): 78 and 130 ms in the release build, 6.1 to 13.5 s here, with other suites
// running beside it. Most work is 2 to 5 times slower; the factor covers the slowest.
inline constexpr int kBuildSlowdown = 100;
// Whole runs of the program on a desktop (pages drawn, a voice's first sound, an answer put on
// its card, the attack's quick run): the "most work" above. Measured at a load of 10 to 30: the
// quick attack 66 s in the release build and 225 to 259 s here, the streamed answer's desktop test
// 25 s and 72 to 80 s; the factor leaves room above those 3 to 4 times.
inline constexpr int kRunSlowdown = 5;
#else
inline constexpr int kBuildSlowdown = 1;
inline constexpr int kRunSlowdown = 1;
#endif

// `limit` as this build needs it.
template <class Rep, class Period>
constexpr std::chrono::duration<Rep, Period> scaled(std::chrono::duration<Rep, Period> limit) {
  return limit * kBuildSlowdown;
}

// A pace or a limit of a whole run on the desktop (a scripted server's delays, a wait for the
// program to draw or speak) as this build needs it.
template <class Rep, class Period>
constexpr std::chrono::duration<Rep, Period> scaled_run(std::chrono::duration<Rep, Period> limit) {
  return limit * kRunSlowdown;
}

}  // namespace vireth::test_fixtures
