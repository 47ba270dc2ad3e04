// The command tools' harness on the simulated desktop: a Write request runs as in the application,
// over the loopback chat server, and the answer vetting's rules clean the model's draft.
#include "assistant/command/sim/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace vireth::command::sim {
namespace {

bool has_line(const Outcome& out, std::string_view line) {
  return std::any_of(out.log.begin(), out.log.end(), [&](const std::string& l) { return l.find(line) != std::string::npos; });
}

TEST(CommandSim, WriteLeavesAnUnverifiedHolderNameOpen) {
  const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "cmdsim-write";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  CommandSim sim(folder);
  struct Case {
    const char* scenario;
    std::string field;
    bool left_open;
  };
  const Case cases[] = {
      {R"({"utterance": "write a letter to the president about the roads",
           "replies": ["Dear Sir or Madam,\n\nI ask President Smith to repair the roads in our town."]})",
       "Dear Sir or Madam,\n\nI ask [President's name] to repair the roads in our town.", true},
      {R"({"utterance": "write a letter to President Smith about the roads",
           "replies": ["Dear Sir or Madam,\n\nI ask President Smith to repair the roads in our town."]})",
       "Dear Sir or Madam,\n\nI ask President Smith to repair the roads in our town.", false},
  };
  for (const auto& c : cases) {
    const auto scenario = parse_scenario(wire::Json::parse(c.scenario));
    ASSERT_TRUE(scenario) << scenario.error();
    const auto out = sim.run(*scenario);
    EXPECT_EQ(out.field, c.field);
    EXPECT_EQ(has_line(out, "Write: an unverified name left for the user to fill in"), c.left_open);
  }
  EXPECT_FALSE(parse_scenario(wire::Json::parse(R"({"utterance": "x", "replies": "not a list"})")));
}

}  // namespace
}  // namespace vireth::command::sim
