// command-bench: the time a spoken "make it bold" takes on the simulated desktop beyond the fixed
// pauses: the steps' own (their clock is run by hand, so they cost nothing here) and the key
// simulator's 25 ms after each chord with Command (15 ms before its modifiers are released, 10 ms
// before stuck ones are). What is left is the entry, routing, the keys and their read-back.
// Prints command_overhead_ms, the median of 50 runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <unistd.h>

#include "assistant/command/sim/harness.h"
#include "core/logging/log.h"

int main() {
  using namespace vireth::command::sim;
  std::string folder = (std::filesystem::temp_directory_path() / "command-bench-XXXXXX").string();
  if (!mkdtemp(folder.data())) return 1;
  (void)vireth::log::init({.console = false});
  constexpr double kChordPauseMs = 25;
  std::vector<double> ms;
  std::size_t waits_ms = 0;
  std::string outcome;
  {
    CommandSim sim(folder);
    const Scenario bold{.utterance = "make it bold", .kind = 1, .field = "hello world", .selected = "world"};
    for (int i = 0; i < 50; ++i) {
      const auto out = sim.run(bold);
      const double wall = std::chrono::duration<double, std::milli>(out.elapsed).count();
      const auto chords = std::count(out.keys.begin(), out.keys.end(), "press Command");
      ms.push_back(wall - kChordPauseMs * static_cast<double>(chords));
      waits_ms = static_cast<std::size_t>(std::chrono::duration_cast<std::chrono::milliseconds>(out.fixed_waits).count());
      outcome = outcome_json(out)["result"]["code"];
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  std::sort(ms.begin(), ms.end());
  std::printf("outcome %s\nfixed_waits_ms %zu\ncommand_overhead_ms %.2f\n", outcome.c_str(), waits_ms, ms[ms.size() / 2]);
  return 0;
}
