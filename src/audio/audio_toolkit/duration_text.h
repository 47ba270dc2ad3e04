// Durations in log lines: a number with its unit, as "1.52ms", "30s", "850µs" or "12ns".
#pragma once

#include <chrono>
#include <string>

namespace vireth::audio {

std::string duration_text(std::chrono::nanoseconds d);

template <class Rep, class Period>
std::string duration_text(std::chrono::duration<Rep, Period> d) {
  return duration_text(std::chrono::duration_cast<std::chrono::nanoseconds>(d));
}

}  // namespace vireth::audio
