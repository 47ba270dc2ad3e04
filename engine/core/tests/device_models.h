// Test helper: a fixture file loaded on a chosen back end, and a one-thread session of it, for the
// tests that compare a family's runs on the test GPU device with the CPU; both expect success.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "transcribe.h"

namespace transcribe::test {

inline transcribe_model* load_on(const std::string& path, transcribe_backend_request backend) {
  transcribe_model_load_params p;
  transcribe_model_load_params_init(&p);
  p.backend = backend;
  transcribe_model* m = nullptr;
  EXPECT_EQ(transcribe_model_load_file(path.c_str(), &p, &m), TRANSCRIBE_OK);
  return m;
}

inline transcribe_session* session_of(transcribe_model* m) {
  transcribe_session_params p;
  transcribe_session_params_init(&p);
  p.n_threads = 1;
  transcribe_session* s = nullptr;
  EXPECT_EQ(transcribe_session_init(m, &p, &s), TRANSCRIBE_OK);
  return s;
}

}  // namespace transcribe::test
