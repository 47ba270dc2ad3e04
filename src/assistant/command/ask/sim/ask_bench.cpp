// ask-bench: the time from a question to the card's event for an answer the pipeline evaluates
// itself (no model), as the median of 200 runs in milliseconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "assistant/command/ask/sim/ask_sim.h"
#include "assistant/command/outcome.h"
#include "core/logging/log.h"

int main() {
  using namespace vireth;
  using Clock = std::chrono::steady_clock;
  (void)log::init({.console = false});
  char folder[] = "/tmp/ask-bench-XXXXXX";
  if (!::mkdtemp(folder)) {
    std::perror("ask-bench: a data folder");
    return 1;
  }
  std::vector<double> ms;
  {
    ask::sim::AskSim sim(folder, std::nullopt);
    Clock::time_point start, shown;
    bool answered = false;
    int card_events = 0;
    // The card sends one event as it opens for the question and the next with the answer on it.
    sim.on_event = [&](std::string_view event) {
      if (event == "answer-card-state" && ++card_events == 2) {
        shown = Clock::now();
        answered = true;
      }
    };
    for (int i = 0; i < 201; ++i) {
      answered = false;
      card_events = 0;
      start = Clock::now();
      const auto result = sim.ask("What is 1,250 + 750?");
      if (result.outcome != command::outcome::kAnswered) {
        std::fprintf(stderr, "ask-bench: the question was not answered (%s)\n",
                     std::string(command::command_outcome_name(result.outcome)).c_str());
        return 1;
      }
      if (i > 0) ms.push_back(std::chrono::duration<double, std::milli>((answered ? shown : Clock::now()) - start).count());
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  std::sort(ms.begin(), ms.end());
  std::printf("ask_local_answer_ms %.3f\n", ms[ms.size() / 2]);
  return 0;
}
