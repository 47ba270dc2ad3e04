// The Ask page self-test: the main window's Ask page driven through the page itself (opened from
// the sidebar, read, asked by its input and send button, followed up, a new conversation, the
// previous one reopened from the recent list, an example question), then one spoken Talk question
// for the answer card's header; fourteen checks, their records in the result file and one
// summary line. The scripts run in the "main" and "answer_card" windows through the evaluation
// channel.
//
// Thread rules: runs on the runner's thread and blocks it for its whole length.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "startup/learn_selftest/host.h"

namespace vireth::learn_selftest {

// The page script that types `question` into the Ask page's input and presses its send button;
// true when it could.
std::string ask_page_script(std::string_view question);

// True when there is no answer card window, its visibility cannot be read, or it is hidden.
bool answer_card_hidden(const SelftestHost& host);

struct AskPageCheck {
  std::string name;
  bool ok = false;
  std::string detail;
};

// "Ask page self-test: {passed}/{count} checks passed; failed: {names, or none}".
std::string ask_page_summary(const std::vector<AskPageCheck>& checks);

// The test of the word "askpage".
void run_ask_page_selftest(const SelftestHost& host);

}  // namespace vireth::learn_selftest
