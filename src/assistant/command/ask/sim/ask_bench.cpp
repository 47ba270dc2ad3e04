// ask-bench: the time the streamed-answer gate takes for one piece of a model answer. A 900
// character answer is fed in pieces of four to twelve bytes, as a local model streams them,
// through the gate into a sink that shows nothing; every piece is timed.
// Prints gate_release_us, the 99th percentile of one piece's check in microseconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "assistant/command/ask/answer_gate.h"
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

}  // namespace

int main() {
  using namespace vireth::command::ask;
  (void)vireth::log::init({.console = false});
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
      return 1;
    }
  }
  std::sort(us.begin(), us.end());
  std::printf("pieces %zu\ngate_release_us %.1f\n", us.size(), us[us.size() * 99 / 100]);
}
