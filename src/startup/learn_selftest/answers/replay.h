// The Ask replay self-test: one recorded exchange of an answer-card thread replayed through the
// Ask answering code without a window; the model's first answer, its answer to the plain-words
// retry and the current answer are recorded side by side in the result file.
#pragma once

#include <nlohmann/json.hpp>

#include "assistant/ask/headless.h"
#include "startup/learn_selftest/host.h"

namespace vireth::learn_selftest {

inline constexpr const char* kReplayFileEnv = "VIRETH_SELFTEST_REPLAY";

// The replay a replay file's JSON asks for: its "thread" turns (numbered from 1, a missing or
// non-text question or answer as empty text), its "question" and its "previous" kind name. A value
// that is no object, or a member of the wrong type, counts as missing.
command::ask::ReplayInput replay_input_from(const nlohmann::json& file);

// The record of a replay: its three answers, or {"error":"no_editor"}.
nlohmann::json replay_record(const std::expected<command::ask::ReplayedExchange, command::OutcomeCode>& replayed);

// The test of the word "replay": the file named by VIRETH_SELFTEST_REPLAY replayed, its record
// appended to VIRETH_SELFTEST_OUT when that is set.
void run_replay_selftest(const SelftestHost& host);

}  // namespace vireth::learn_selftest
