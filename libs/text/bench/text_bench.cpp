// Speed of the text rules: the median time to clean one realistic 200-word dictation through
// the whole chain, after one warm-up run that builds the word tables.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "text/bench/dictation_chain.h"

int main() {
  using Clock = std::chrono::steady_clock;
  using vireth::text::clean_dictation;
  const vireth::text::CleanedDictation warm = clean_dictation(vireth::text::kSampleDictation, true);
  constexpr std::size_t kRuns = 301;
  std::vector<double> micros;
  micros.reserve(kRuns);
  for (std::size_t i = 0; i < kRuns; ++i) {
    const auto start = Clock::now();
    const vireth::text::CleanedDictation out = clean_dictation(vireth::text::kSampleDictation, true);
    const auto end = Clock::now();
    if (out != warm) {
      std::fprintf(stderr, "text-bench: run %zu cleaned the dictation differently\n", i);
      return 1;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  std::nth_element(micros.begin(), micros.begin() + kRuns / 2, micros.end());
  std::printf("text_chain_200_words_us %.1f us\n", micros[kRuns / 2]);
  return 0;
}
