// Test helpers for the medasr family: fixture files in the test's temporary folder, loading
// through the engine's interface, runs, logits and audio.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "family_runs.h"
#include "fixture_edits.h"
#include "loaded_model.h"
#include "log_capture.h"
#include "medasr.h"
#include "medasr_fixtures.h"
#include "transcribe.h"

namespace transcribe::medasr::test {

using fixtures::MedasrSpec;
using transcribe::test::Loaded;
using transcribe::test::LogCapture;
using transcribe::test::tone;
using E = fixtures::Edits<MedasrSpec>;

inline std::string write_fixture(const MedasrSpec& spec, const std::string& name) {
  return transcribe::test::write_family_fixture(fixtures::write_medasr, "medasr", spec, name);
}

inline void load(const MedasrSpec& spec, const std::string& name, Loaded& l) {
  transcribe::test::load_file(write_fixture(spec, name), l, 1);
}

inline const MedAsrModel& mm(const Loaded& l) { return *static_cast<const MedAsrModel*>(l.model); }
inline MedAsrSession& ms(const Loaded& l) { return *static_cast<MedAsrSession*>(l.session); }

inline int32_t piece(const std::string& p) {
  const auto pieces = fixtures::medasr_pieces(MedasrSpec{});
  return static_cast<int32_t>(std::find(pieces.begin(), pieces.end(), p) - pieces.begin());
}

// `n` samples of a tone gliding from `hz` to three times `hz` under a 4 Hz envelope: frames that
// differ from one another, as speech does.
inline std::vector<float> glide(size_t n, double hz = 200.0) {
  std::vector<float> v(n);
  double phase = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / 16000.0, f = hz * (1.0 + 2.0 * static_cast<double>(i) / n);
    phase += 2 * M_PI * f / 16000.0;
    v[i] = static_cast<float>((0.55 + 0.45 * std::sin(2 * M_PI * 4.0 * t)) * 0.3 * std::sin(phase));
  }
  return v;
}

inline transcribe_status run_on(const Loaded& l, const std::vector<float>& audio) {
  return transcribe_run(l.session, audio.data(), static_cast<int32_t>(audio.size()), nullptr);
}

inline transcribe_status batch(const Loaded& l, const std::vector<const float*>& ptrs,
                               const std::vector<int32_t>& counts) {
  return transcribe::test::run_batch_slot(run_batch, l, ptrs, counts);
}

template <typename Tokens>
std::vector<int32_t> ids_of(const Tokens& tokens) {
  std::vector<int32_t> ids;
  for (const auto& t : tokens) ids.push_back(t.id);
  return ids;
}

// Rows of `vocab` logits whose best class is the given one on each frame.
inline std::vector<float> one_hot_rows(const std::vector<int32_t>& best, int32_t vocab) {
  std::vector<float> v(best.size() * static_cast<size_t>(vocab), -1.0f);
  for (size_t t = 0; t < best.size(); ++t) v[t * static_cast<size_t>(vocab) + static_cast<size_t>(best[t])] = 2.0f;
  return v;
}

// A scripted fixture whose head says "hello" on every frame.
inline MedasrSpec hello() {
  MedasrSpec s;
  s.scripted = true;
  s.script = {"\xE2\x96\x81hello"};
  return s;
}

}  // namespace transcribe::medasr::test
