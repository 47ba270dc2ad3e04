// The timing loop of the text benchmarks: the median of many timed runs, in microseconds.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace vireth::text {

template <typename Run>
double median_micros(Run&& run, std::size_t runs) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> micros;
  micros.reserve(runs);
  for (std::size_t i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    run();
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::nth_element(micros.begin(), micros.begin() + static_cast<std::ptrdiff_t>(runs / 2), micros.end());
  return micros[runs / 2];
}

}  // namespace vireth::text
