// The highlight cases of the windowed conversations test: each case opens a scratch document with
// its text, highlights that text (except for the check "screen"), puts its request through the
// Talk key or the dictation key and checks what the assistant did with the document:
//   - "card" (the default) and "screen": answered in the card, the document unchanged;
//   - "edit": no answer in the card, the document changed in place, and one undo brings it back;
//   - "replace": answered in the card, the card's replace control changes the document, and one
//     undo brings it back.
// Cases come from the JSON array in the file VIRETH_SELFTEST_HL names (unset, unreadable or not an
// array: no cases). Each case writes one record to the self-test result file, except a document
// that does not open, which counts as an error.
//
// Thread rules: runs on the runner's thread; the undo key press goes to the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "startup/learn_selftest/host.h"
#include "startup/learn_selftest/runner.h"
#include "startup/learn_selftest/ask/ask.h"

namespace vireth::learn_selftest {

inline constexpr const char* kHighlightCasesEnv = "VIRETH_SELFTEST_HL";

// The counters the cases share with the conversations test's summary.
struct HighlightTally {
  std::uint32_t cases = 0, passes = 0, errors = 0;
};

// What a case does on the desktop. Filled by `desktop_highlight_steps` in highlight.cpp (this
// folder) for the running program; tests fill their own.
struct HighlightSteps {
  std::function<void()> close_card;
  // Writes and opens the document; its name once it is in front.
  std::function<std::optional<std::string>(std::string_view name, std::string_view text)> open_document;
  // Highlights the whole document; false when no selection came.
  std::function<bool(std::string_view name)> select_all;
  std::function<AskResult(std::string_view name, AskWay way, std::string_view question)> ask;
  // The focused text; none when it cannot be read.
  std::function<std::optional<std::string>()> read_text;
  // Clicks the card's control with this test id; the error word when it failed.
  std::function<std::optional<std::string>(std::string_view name, std::string_view test_id)> click_card;
  std::function<std::optional<std::string>()> front_title;
  // The undo key, handed to the main thread (at most 5 s).
  std::function<void()> undo;
};
HighlightSteps desktop_highlight_steps(const SelftestHost& host);

// Plays the cases in order; every element counts as a case, one that is not an object with every
// field absent. Sleeps on the host's clock.
void run_highlight_cases(const SelftestHost& host, const HighlightSteps& steps, const ResultFile& file,
                         std::span<const nlohmann::json> cases, HighlightTally& tally);

}  // namespace vireth::learn_selftest
