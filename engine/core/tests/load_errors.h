// Test helper: the check of a family's table of broken fixtures. Each case has a name `what`, an
// `edit` of the default fixture description and the `message` loading must log; the edited
// description is written by `write` (the family's fixture writer, given the description and a file
// name) and loaded through the engine's interface, which must fail with TRANSCRIBE_ERR_GGUF_LOAD,
// leave no model and log the message:
//
//   const struct { const char* what; Edit edit; std::string message; } cases[] = {...};
//   transcribe::test::expect_load_errors(cases, write_fixture);
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "log_capture.h"
#include "transcribe.h"

namespace transcribe::test {

template <typename Cases, typename Spec>
void expect_load_errors(const Cases& cases, std::string (*write)(const Spec&, const std::string&)) {
  for (const auto& c : cases) {
    Spec spec;
    c.edit(spec);
    LogCapture logs;
    transcribe_model* m = nullptr;
    const auto st = transcribe_model_load_file(write(spec, "broken").c_str(), nullptr, &m);
    EXPECT_EQ(st, TRANSCRIBE_ERR_GGUF_LOAD) << c.what;
    EXPECT_EQ(m, nullptr) << c.what;
    EXPECT_TRUE(logs.contains(c.message)) << c.what << ": wanted\n  " << c.message << "\nlast line\n  "
                                          << (logs.lines().empty() ? "" : logs.lines().back().text);
    transcribe_model_free(m);
  }
}

}  // namespace transcribe::test
