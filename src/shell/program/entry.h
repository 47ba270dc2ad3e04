// The program's first steps: the deep-link test, the command-line record (parsed, or empty for a
// deep-link launch) and the learn self-test targets taken from the environment.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shell/program/cli.h"

namespace vireth::entry {

inline constexpr const char* kLearnSelftestEnv = "VIRETH_LEARN_SELFTEST";
inline constexpr std::string_view kDeepLinkPrefix = "vireth:";

// True when the text is at least 7 bytes and begins with "vireth:" with A-Z folded to a-z.
bool is_deep_link_argument(std::string_view argument);
// Exactly one argument after the program path, and it passes the test above.
bool is_deep_link_launch(const std::vector<std::string>& args);

// The learn self-test value from the environment: absent when unset, not valid UTF-8, or only
// white space; otherwise the value as read, untrimmed.
std::optional<std::string> learn_selftest_from(const char* value);

// The record for this launch, or how the parser wants the process to end. `env_value` is the
// learn self-test variable's value (null when unset).
cli::ParseOutcome command_line_record(const std::vector<std::string>& args, const char* env_value);

// Whether a learn self-test target list names one of the application's own self-tests.
bool names_app_selftest(std::string_view targets);
// A transcribe-file, list-devices or list-models run, or a learn self-test of real applications.
bool is_headless(const cli::CliArgs& args);

}  // namespace vireth::entry
