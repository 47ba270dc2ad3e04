// Test helpers shared by the families' run tests: fixture files in the test's temporary folder,
// a test tone, and the checks every batched run slot answers alike (the fallback to one
// utterance at a time and abort).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "arch_row.h"
#include "loaded_model.h"
#include "model.h"
#include "transcribe.h"

namespace transcribe::test {

// The fixture `spec` written by `write(spec, path)` to "<family>-<name>.gguf" in the test's
// temporary folder; its path.
template <typename Spec, typename Write>
std::string write_family_fixture(const Write& write, const char* family, const Spec& spec, const std::string& name) {
  const std::string path = testing::TempDir() + "/" + family + "-" + name + ".gguf";
  EXPECT_TRUE(write(spec, path).has_value()) << name;
  return path;
}

// `n` samples of a 16 kHz tone with a little noise.
inline std::vector<float> tone(size_t n, double hz = 330.0) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i)
    v[i] = 0.3f * static_cast<float>(std::sin(2 * M_PI * hz * static_cast<double>(i) / 16000.0)) +
           0.01f * static_cast<float>(static_cast<double>((i * 2654435761u) % 1000) / 1000.0 - 0.5);
  return v;
}

// The row's batched run over `ptrs` and `counts` with the session's batch results cleared first.
inline transcribe_status run_batch_slot(::transcribe::row::RunBatch* run_batch, const Loaded& l,
                                        const std::vector<const float*>& ptrs, const std::vector<int32_t>& counts) {
  l.session->batch_results.clear();
  return run_batch(l.session, ptrs.data(), counts.data(), static_cast<int32_t>(ptrs.size()), nullptr);
}

// A batch of three whose second utterance has no samples, a count of 0 or fewer samples than one
// window runs one utterance at a time: the first and last say `text`, the second fails with
// status 1 and an empty text.
inline void expect_batch_fallback(::transcribe::row::RunBatch* run_batch, const Loaded& l, const std::string& text) {
  const auto a = tone(16000), tiny = tone(100);
  const struct {
    const char* what;
    std::vector<const float*> ptrs;
    std::vector<int32_t> counts;
  } cases[] = {{"no samples", {a.data(), nullptr, a.data()}, {16000, 16000, 16000}},
               {"empty", {a.data(), a.data(), a.data()}, {16000, 0, 16000}},
               {"shorter than a window", {a.data(), tiny.data(), a.data()}, {16000, 100, 16000}}};
  for (const auto& c : cases) {
    ASSERT_EQ(run_batch_slot(run_batch, l, c.ptrs, c.counts), TRANSCRIBE_OK) << c.what;
    const auto& r = l.session->batch_results;
    ASSERT_EQ(r.size(), 3u) << c.what;
    EXPECT_EQ(r[0].status, 0) << c.what;
    EXPECT_EQ(r[1].status, 1) << c.what;
    EXPECT_EQ(r[2].status, 0) << c.what;
    EXPECT_EQ(r[0].text, text) << c.what;
    EXPECT_EQ(r[1].text, "") << c.what;
    EXPECT_EQ(r[2].text, text) << c.what;
  }
}

// An abort callback that asks to stop from its second poll on, counting polls in `user`.
inline int abort_on_second_poll(void* user) { return ++*static_cast<int*>(user) >= 2 ? 1 : 0; }

// An abort asked for at the second poll stops the batched pass and the one-at-a-time fallback
// after the first utterance, with the aborted status.
inline void expect_batch_abort(::transcribe::row::RunBatch* run_batch, const Loaded& l) {
  const auto a = tone(16000);
  for (const int32_t second : {16000, 0}) {  // the batched pass, and the fallback
    int polls = 0;
    transcribe_set_abort_callback(l.session, abort_on_second_poll, &polls);
    EXPECT_EQ(run_batch_slot(run_batch, l, {a.data(), a.data(), a.data()}, {16000, second, 16000}),
              TRANSCRIBE_ERR_ABORTED)
        << second;
    EXPECT_EQ(l.session->batch_results.size(), 1u) << second;
  }
  transcribe_set_abort_callback(l.session, nullptr, nullptr);
}

}  // namespace transcribe::test
