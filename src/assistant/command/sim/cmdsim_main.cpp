// cmdsim --scenario FILE.json: runs one spoken command on the simulated desktop and prints the
// outcome, the field, the key log and the log lines as JSON. A scenario's "replies" are the language
// model's answers from a loopback chat server of the tool's own (the Write command); the other AI
// paths are not part of this build. The settings and the phrasing memory live in a fresh folder
// under the system's temporary folder, removed at the end.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include <unistd.h>

#include "assistant/command/sim/harness.h"
#include "core/json_wire/wire.h"
#include "core/logging/log.h"

int main(int argc, char** argv) {
  using namespace vireth::command::sim;
  if (argc != 3 || std::string_view(argv[1]) != "--scenario") {
    std::fprintf(stderr, "usage: cmdsim --scenario FILE.json\n");
    return 2;
  }
  std::ifstream in(argv[2]);
  if (!in) {
    std::fprintf(stderr, "cmdsim: cannot read %s\n", argv[2]);
    return 2;
  }
  std::stringstream text;
  text << in.rdbuf();
  const auto json = vireth::wire::Json::parse(text.str(), nullptr, false);
  const auto scenario = parse_scenario(json);
  if (!scenario) {
    std::fprintf(stderr, "cmdsim: %s\n", json.is_discarded() ? "the scenario is not JSON" : scenario.error().c_str());
    return 2;
  }
  std::string folder = (std::filesystem::temp_directory_path() / "cmdsim-XXXXXX").string();
  if (!mkdtemp(folder.data())) {
    std::fprintf(stderr, "cmdsim: cannot make a temporary folder\n");
    return 1;
  }
  // The log lines are part of the output.
  (void)vireth::log::init({.console = false});
  int code = 0;
  {
    CommandSim sim(folder);
    std::cout << vireth::wire::json_text(outcome_json(sim.run(*scenario)), 2) << "\n";
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return code;
}
