// The conversation tests' fixture: the card of the answer-card tests, a fixture file and a result
// file of the test's own named in the environment, and the voice commands played by the test
// (`reply_to` answers each spoken command the test puts, which is noted with the card before it).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "assistant/answer_card/tests/card_fixture.h"
#include "startup/learn_selftest/ask/ask.h"
#include "startup/learn_selftest/ask/convs.h"

namespace vireth::learn_selftest::testing {

class ConvCardTest : public answer_card::testing::CardTest {
 protected:
  void SetUp() override {
    CardTest::SetUp();
    const auto base = std::filesystem::path(::testing::TempDir()) / ("convs-" + std::to_string(::getpid()));
    out = base.string() + ".jsonl";
    convs = base.string() + ".json";
    std::filesystem::remove(out);
    setenv(kResultFileEnv, out.c_str(), 1);
    setenv(kConvsEnv, convs.c_str(), 1);
    host.app = app.get();
    host.clock = &clock;
    host.run_spoken_command = [this](const std::string& text, std::uint8_t kind) {
      kinds.push_back(kind);
      put.push_back({text, answer_card_snapshot()});
      return reply_to(text);
    };
  }
  void TearDown() override {
    unsetenv(kResultFileEnv);
    unsetenv(kConvsEnv);
    std::filesystem::remove(out);
    std::filesystem::remove(convs);
    CardTest::TearDown();
  }
  // Writes the fixture file and runs `test`; what it printed.
  std::string run_with(const std::string& fixture, void (*test)(const SelftestHost&)) {
    std::ofstream(convs) << fixture;
    ::testing::internal::CaptureStdout();
    test(host);
    return ::testing::internal::GetCapturedStdout();
  }
  std::vector<nlohmann::json> records() const {
    std::vector<nlohmann::json> lines;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
  }
  virtual command::CommandResult reply_to(const std::string& text) = 0;

  SelftestHost host;
  std::string out, convs;
  std::vector<std::uint8_t> kinds;
  std::vector<std::pair<std::string, std::optional<CardSnapshot>>> put;
};

}  // namespace vireth::learn_selftest::testing
