// Test helper: a scorer whose encodings and scores are chosen by the test.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "transcription/name_check/capture.h"
#include "transcription/name_check/decoded.h"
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

// Scores a token sequence as the sum of its tokens' values (0 for unlisted tokens).
class SumScorer : public Scorer {
 public:
  std::map<std::int32_t, float> values;
  std::map<std::string, std::int32_t> ids;
  std::optional<std::vector<std::int32_t>> encode(std::string_view text) const override {
    const auto it = ids.find(std::string(text));
    if (it == ids.end()) return std::nullopt;
    return std::vector<std::int32_t>{it->second};
  }
  std::int32_t score(const RescoreGroupInput* groups, std::int32_t n, float* acoustic, float* prior, std::size_t* work,
                     std::int64_t) const override {
    std::size_t at = 0;
    for (std::int32_t g = 0; g < n; ++g) {
      const std::int32_t* t = groups[g].tokens;
      for (std::int32_t c = 0; c < groups[g].n_candidates; ++c, ++at) {
        float sum = 0;
        for (std::int32_t k = 0; k < groups[g].lengths[c]; ++k, ++t) {
          const auto it = values.find(*t);
          sum += it == values.end() ? 0.0f : it->second;
        }
        acoustic[at] = sum;
        prior[at] = 0;
      }
    }
    *work = at;
    return 0;
  }
  std::uintptr_t model_identity() const override { return 900; }
};

// What the engine's hook leaves for an accepted model, one token per word: `heard` is an
// unknown word that scores 8 worse than the listed `name`.
inline void store_one_token_capture(const std::vector<stitcher::DecodedWord>& words, const std::string& heard, const std::string& name) {
  auto capture = std::make_unique<HookCapture>();
  auto scorer = std::make_unique<SumScorer>();
  scorer->ids = {{name, 30}};
  scorer->values = {{3, -10.0f}, {30, -2.0f}};
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i].text;
    capture->token_ids.push_back(w == heard ? 3 : 100 + static_cast<std::int32_t>(i));
    capture->frame_indices.push_back(static_cast<std::int32_t>(i * 6));
    capture->words.push_back({w, w, "", i, i + 1, i + 1});
    if (w == heard) capture->unknown_words.push_back(i);
  }
  capture->names = current_name_list();
  capture->snapshot = std::move(scorer);
  store_capture(std::move(capture));
}

}  // namespace vireth::name_check::testing
