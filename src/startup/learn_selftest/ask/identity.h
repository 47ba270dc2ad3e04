// The Identity self-test: the conversations of the fixture file (VIRETH_SELFTEST_CONVS) played
// through the spoken-command path (as after the Talk key), Ask about a given text ("about") and
// the Write composition ("write": true), with one record per turn holding every form in which the
// user meets the answer: what the card shows and showed on the way, what reading it aloud says,
// what copying and inserting give, its History row and the card's conversation. It records and
// does not judge. A conversation's "runs" (a positive whole number, else 1) plays it that many
// times; its "group" is copied into each of its records.
//
// Thread rules: runs on the runner's thread and blocks it while each command, Ask, composition
// and History read runs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "startup/learn_selftest/host.h"
#include "startup/learn_selftest/ask/ask.h"

namespace vireth::learn_selftest {

// How many times a conversation is played: its "runs" when that is a positive whole number, else 1.
std::uint64_t identity_runs(const nlohmann::json& conversation);

// The surfaces of a card answer: "show", "frames" (the captured texts), "listen", "copy",
// "insert_html", "history" and "context".
nlohmann::json collect_answer_surfaces(const CardSnapshot& card, const std::vector<std::string>& frames);

// The surfaces of a composed Write text: "show" and "copy".
nlohmann::json written_surfaces(const std::string& text);

// The test of the word "identity".
void run_identity_selftest(const SelftestHost& host);

}  // namespace vireth::learn_selftest
