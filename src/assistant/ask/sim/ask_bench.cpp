// ask-bench: the Ask figures. ask_local_answer_ms: the time from a question to the card's event
// for an answer the pipeline evaluates itself (no model), the median of 200 runs.
// gate_release_us: the time the streamed-answer gate takes for one piece of a model answer (a 900
// character answer fed in pieces of four to twelve bytes, as a local model streams them, into a
// sink that shows nothing), the 99th percentile.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "assistant/ask/answer_gate.h"
#include "assistant/ask/sim/ask_sim.h"
#include "dictation/spoken_command/outcome.h"
#include "core/logging/log.h"

namespace {


struct NullSink final : vireth::command::ask::StreamSink {
  void push_streamed_text(const std::string&) override {}
  void reset_streamed_text() override {}
};

const char* const kAnswer =
    "The Eiffel Tower was finished in 1889 for the World's Fair, so it is about 137 years old.\n"
    "It was designed by the engineering company of Gustave Eiffel, and at first many artists disliked it. "
    "For more than forty years it was the tallest structure in the world, until the Chrysler Building in New York "
    "passed it in 1930. Today it stands about 330 metres tall with its antennas. "
    "Around seven million people visit it every year, which makes it one of the most visited paid monuments anywhere. "
    "It is repainted about every seven years, using some sixty tonnes of paint to protect the iron from rust. "
    "You can climb the stairs to the second floor or take a lift to the top, where the view reaches far across "
    "Paris on a clear day. At night it sparkles for five minutes at the start of every hour.\n";

// The 99th percentile of one streamed piece's check, in microseconds; false when the gate stopped.
bool gate_release() {
  using namespace vireth::command::ask;
  const std::string answer = kAnswer;
  std::vector<double> us;
  for (int run = 0; run < 40; ++run) {
    NullSink sink;
    GateState state;
    state.checks.question = "How old is the Eiffel Tower?";
    state.checks.answer_in_english = true;
    state.cancel = std::make_shared<vireth::llm_client::CancelFlag>();
    state.sink = &sink;
    for (std::size_t at = 0, step = 4; at < answer.size(); at += step, step = 4 + (at % 9)) {
      const std::string piece = answer.substr(at, step);
      const auto start = std::chrono::steady_clock::now();
      vet_editor_answer(state, piece);
      us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    if (state.status != kNoProblem) {
      std::printf("gate stopped the answer (problem %u)\n", static_cast<unsigned>(state.status));
      return false;
    }
  }
  std::sort(us.begin(), us.end());
  std::printf("pieces %zu\ngate_release_us %.1f\n", us.size(), us[us.size() * 99 / 100]);
  return true;
}

// The median time from a question to the card's answer event, in milliseconds; false when the
// question was not answered.
bool local_answer() {
  using namespace vireth;
  using Clock = std::chrono::steady_clock;
  char folder[] = "/tmp/ask-bench-XXXXXX";
  if (!::mkdtemp(folder)) {
    std::perror("ask-bench: a data folder");
    return false;
  }
  std::vector<double> ms;
  {
    command::ask::sim::AskSim sim(folder, std::nullopt);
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
        return false;
      }
      if (i > 0) ms.push_back(std::chrono::duration<double, std::milli>((answered ? shown : Clock::now()) - start).count());
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  std::sort(ms.begin(), ms.end());
  std::printf("ask_local_answer_ms %.3f\n", ms[ms.size() / 2]);
  return true;
}

}  // namespace

int main() {
  (void)vireth::log::init({.console = false});
  return local_answer() && gate_release() ? 0 : 1;
}
