// The thread check of the text-rules tests: a rule run from eight threads at once gives, every
// time, what it gives on one thread.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <thread>
#include <vector>

namespace vireth::text {

// Runs `run` (which returns a comparable result) `rounds` times on each of eight threads at once
// and expects every result to equal that of a first run on the calling thread.
template <typename Run>
void expect_same_from_eight_threads(Run run, int rounds) {
  const auto expected = run();
  std::vector<char> same(8, 0);  // one byte per thread: vector<bool> packs bits
  {
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < same.size(); ++t) {
      threads.emplace_back([&, t] {
        bool ok = true;
        for (int round = 0; round < rounds; ++round) ok = ok && run() == expected;
        same[t] = ok;
      });
    }
  }
  for (std::size_t t = 0; t < same.size(); ++t) EXPECT_TRUE(same[t]) << "thread " << t;
}

// The same check for `rule` applied to each of `inputs` in turn.
template <typename Input, typename Rule>
void expect_same_from_eight_threads(const std::vector<Input>& inputs, Rule rule, int rounds) {
  expect_same_from_eight_threads(
      [&] {
        std::vector<decltype(rule(inputs.front()))> results;
        for (const Input& input : inputs) results.push_back(rule(input));
        return results;
      },
      rounds);
}

}  // namespace vireth::text
