// Test helpers for the funasr_nano family: fixture files in the test's temporary folder, sessions,
// the family's model and session behind a loaded engine handle.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "funasr_nano.h"
#include "funasr_nano_fixtures.h"
#include "loaded_model.h"
#include "transcribe.h"

namespace transcribe::funasr_nano::test {

using fixtures::FunasrNanoSpec;
using transcribe::test::Loaded;

inline std::string write_fixture(const FunasrNanoSpec& spec, const std::string& name) {
  const std::string path = testing::TempDir() + "/funasr-nano-" + name + ".gguf";
  EXPECT_TRUE(fixtures::write_funasr_nano(spec, path).has_value()) << name;
  return path;
}

// Loads on the CPU and makes a one-thread session with `n_ctx` (0: none).
inline void load(const std::string& path, Loaded& l, int32_t n_ctx = 0) {
  transcribe::test::load_on(path, l, n_ctx, TRANSCRIBE_BACKEND_CPU);
}

inline const FunAsrNanoModel& fm(const Loaded& l) { return *static_cast<const FunAsrNanoModel*>(l.model); }
inline FunAsrNanoSession& fs(const Loaded& l) { return *static_cast<FunAsrNanoSession*>(l.session); }

inline FunasrNanoSpec scripted(bool with_eos = true) {
  FunasrNanoSpec s;
  s.scripted = true;
  s.script_eos = with_eos;
  return s;
}

}  // namespace transcribe::funasr_nano::test
