// Test helper: a scorer whose encodings and scores are chosen by the test.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "name_check/capture.h"
#include "vireth_rescore.h"

namespace vireth::name_check::testing {

class ScriptedScorer : public Scorer {
 public:
  std::map<std::string, std::vector<std::int32_t>> encodings;
  std::map<std::vector<std::int32_t>, std::pair<float, float>> scores;  // full sequence → (acoustic, prior)
  std::int32_t status = 0;
  std::uintptr_t identity = 1;
  mutable int score_calls = 0;
  mutable std::vector<std::string> encoded;

  std::optional<std::vector<std::int32_t>> encode(std::string_view text) const override {
    encoded.emplace_back(text);
    const auto it = encodings.find(std::string(text));
    if (it == encodings.end()) return std::nullopt;
    return it->second;
  }
  std::int32_t score(const RescoreGroupInput* groups, std::int32_t n, float* acoustic, float* prior, std::size_t* work,
                     std::int64_t) const override {
    ++score_calls;
    if (status != 0) return status;
    std::size_t at = 0;
    for (std::int32_t g = 0; g < n; ++g) {
      const std::int32_t* ids = groups[g].tokens;
      for (std::int32_t c = 0; c < groups[g].n_candidates; ++c) {
        const std::vector<std::int32_t> seq(ids, ids + groups[g].lengths[c]);
        ids += groups[g].lengths[c];
        const auto it = scores.find(seq);
        if (it != scores.end()) {
          acoustic[at] = it->second.first;
          prior[at] = it->second.second;
        }
        ++at;
      }
    }
    *work = at * 10;
    return 0;
  }
  std::uintptr_t model_identity() const override { return identity; }
};

}  // namespace vireth::name_check::testing
