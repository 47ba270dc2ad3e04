// The learn self-test selection: the words of the selection text, and what each word asks of the
// run (a test of its own, a hands-off word, a word that needs the full application, a learn target).
// Start-up and the runner read the selection through these alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::learn_selftest {

// The pieces between the commas, each trimmed of Unicode white space, empty ones skipped; in order,
// repeats kept.
std::vector<std::string> selection_words(std::string_view selection);

// A word that names one of the self-tests (every other word is a learn target).
bool is_test_word(std::string_view word);
// A word whose test runs without windows, keys or target documents.
bool is_hands_off_word(std::string_view word);
// A word whose test needs the full application (windows, tray, answer card).
bool is_application_word(std::string_view word);
// Whether the selection holds an application word; the others run headless.
bool needs_application(std::string_view selection);

// A learn target word split into its name and its process number: the number after the last "@"
// when it is decimal (an optional sign) and fits a signed 64-bit integer, else none.
struct TargetWord {
  std::string name;  // "front" for a front word, else the whole word
  bool front = false;
  bool chat = false;  // the word holds "chat"
  std::optional<std::int64_t> pid;
};
TargetWord parse_target_word(std::string_view word);

}  // namespace vireth::learn_selftest
