// Test helpers for the gigaam family: fixture files in the test's temporary folder, loading
// through the engine's interface, runs and audio.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "family_runs.h"
#include "fixture_edits.h"
#include "gigaam.h"
#include "gigaam_fixtures.h"
#include "loaded_model.h"
#include "log_capture.h"
#include "transcribe.h"

namespace transcribe::gigaam::test {

using fixtures::GigaamSpec;
using transcribe::test::Loaded;
using E = fixtures::Edits<GigaamSpec>;
using transcribe::test::LogCapture;
using transcribe::test::tone;

inline std::string write_fixture(const GigaamSpec& spec, const std::string& name) {
  return transcribe::test::write_family_fixture(fixtures::write_gigaam, "gigaam", spec, name);
}

inline void load(const GigaamSpec& spec, const std::string& name, Loaded& l) {
  transcribe::test::load_file(write_fixture(spec, name), l, 1);
}

inline const GigaamModel& gm(const Loaded& l) { return *static_cast<const GigaamModel*>(l.model); }
inline GigaamSession& gs(const Loaded& l) { return *static_cast<GigaamSession*>(l.session); }

inline int32_t piece(const GigaamSpec& spec, const std::string& p) {
  const auto pieces = fixtures::gigaam_pieces(spec);
  return static_cast<int32_t>(std::find(pieces.begin(), pieces.end(), p) - pieces.begin());
}

inline transcribe_status run_on(const Loaded& l, const std::vector<float>& audio) {
  transcribe_run_params p;
  transcribe_run_params_init(&p);
  return transcribe_run(l.session, audio.data(), static_cast<int32_t>(audio.size()), &p);
}

// A scripted RNN-T fixture spelling "hello world".
inline GigaamSpec hello_world(const std::string& head = "rnnt") {
  GigaamSpec s;
  s.head = head;
  s.scripted = true;
  s.script = {"\xE2\x96\x81hello", "\xE2\x96\x81world"};
  return s;
}

}  // namespace transcribe::gigaam::test
