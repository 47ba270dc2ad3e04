// The "lists-front" test: the six spoken-list cases of the phrase suite in a window the user put
// in front (named by VIRETH_SELFTEST_TITLE), read back as copied HTML when the window is a page of
// the online document editor and as accessible text otherwise, with the mode without AI editing
// selected for the duration of the cases.
//
// Thread rules: runs on the runner's thread.
#pragma once

#include "startup/learn_selftest/host.h"

namespace vireth::learn_selftest {

inline constexpr const char* kSelftestTitleEnv = "VIRETH_SELFTEST_TITLE";

void run_lists_front_test(const SelftestHost& host);

}  // namespace vireth::learn_selftest
