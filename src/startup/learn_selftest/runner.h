// The learn self-test runner: runs the words of a selection one after the other on the runner's
// thread (item 1 first, then each test word's test or, for any other word, the learn target),
// and the result lines, the working folder and the result files that every test shares.
//
// The working folder is "vireth-selftest" in the system's temporary folder. It is made private
// (0700); one that is a link or belongs to another user is not used, so its fixture writes fail.
// Fixtures and result files are never opened through a link and are created 0600.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "startup/learn_selftest/host.h"

namespace vireth::learn_selftest {

inline constexpr std::string_view kLogTarget = "vireth_app_lib::learn_selftest";
inline constexpr const char* kScratchEnv = "VIRETH_SELFTEST_SCRATCH";
inline constexpr const char* kResultFileEnv = "VIRETH_SELFTEST_OUT";

// Runs the whole selection; returns when its last word has been handled.
void run_learn_selftest(const SelftestHost& host, std::string_view selection);

// The result line on standard output, and logged at info as "Learn self-test: {line}".
void selftest_log(std::string_view line);

// "item1 kept={}/9": the personal-dictionary fixes and the name re-check keep the text around a
// name intact.
std::string item1_check();

std::filesystem::path working_folder();
// Creates the folder 0700 (with its parents); false when it cannot be made, is a link or is not
// this user's.
bool make_working_folder(const std::filesystem::path& folder);
// Writes `bytes` to `name` inside `folder` (0600, never through a link); false when the folder is
// not usable (as make_working_folder tells) or the write fails.
bool write_fixture(const std::filesystem::path& folder, std::string_view name, std::string_view bytes);
// VIRETH_SELFTEST_SCRATCH, or the working folder.
std::filesystem::path scratch_folder();

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using ResultFile = std::unique_ptr<std::FILE, FileCloser>;
// For appending, created 0600, never through a link; none when it cannot be opened.
ResultFile open_appending(const std::filesystem::path& path);
// For appending: VIRETH_SELFTEST_OUT, or "ask60-{pid}.jsonl" in the scratch folder; none when it
// cannot be opened.
ResultFile open_result_file();
// For appending: VIRETH_SELFTEST_OUT only.
ResultFile open_result_file_if_set();

}  // namespace vireth::learn_selftest
