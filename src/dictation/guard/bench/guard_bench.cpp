// guard-bench: the cost of the settle detector on a long dictation (the cue count and the
// application of a model reply, 2,000 words) and of the correction check on a 200-word one, then
// the output guards' figures (the edited output check and the invented-details check).
//
// Usage: guard-bench [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dictation/guard/correction_check.h"
#include "dictation/guard/settle_cues.h"
#include "dictation/guard/settle_reply.h"
#include "text/bench/output_guard_figures.h"

using Clock = std::chrono::steady_clock;

namespace {

// Everyday sentences with self-corrections, values, names and questions to oneself.
const char* const kSentences[] = {
    "We fly out on the 9th, oh sorry, what am I saying, the 10th because the hotel is full.",
    "Please send the report to Anna before Friday and copy the whole team on it.",
    "Buy, um, what's the word, two kilos of rice and a bag of onions for the dinner.",
    "The meeting starts at noon in the large room on the second floor of the office.",
    "Ask Daniel to call me at 3pm, no wait, at 4pm, after the lunch with the clients.",
    "I think we should, um, I think we can move the launch to next month instead.",
    "The budget is 40 thousand for the year and we need to keep some of it spare.",
    "Let me think, we could also book a table for six at the place near the station.",
};

std::string dictation_of(std::size_t words) {
  std::string text;
  std::size_t count = 0;
  for (std::size_t i = 0; count < words; ++i) {
    const std::string sentence = kSentences[i % std::size(kSentences)];
    text += (text.empty() ? "" : " ") + sentence;
    count += static_cast<std::size_t>(std::count(sentence.begin(), sentence.end(), ' ')) + 1;
  }
  return text;
}

template <typename F>
double best_of(int rounds, F&& f) {
  double best = 1e300;
  for (int r = 0; r < rounds; ++r) {
    const auto t0 = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string long_text = dictation_of(2000);
  vireth::guard::SettleReply reply;
  reply.changes = {{"the 9th", "the 10th"}, {"at 3pm", "at 4pm"}, {"should", "can"}};
  reply.remove = {"um, what's the word,", "Let me think,"};
  std::size_t sink = 0;
  const double settle = best_of(rounds, [&] {
    sink += vireth::guard::count_settle_cues(long_text);
    const auto applied = vireth::guard::apply_settle_reply(long_text, reply, false);
    sink += applied ? applied->size() : 1;
  });
  const std::string short_text = dictation_of(200);
  const double correction = best_of(rounds * 20, [&] {
    std::size_t position = 0;
    std::string text = short_text;
    for (int i = 0; i < 24; ++i) {
      auto found = vireth::guard::correction_check(text, position);
      if (!found || found->text == text) break;
      text = std::move(found->text);
      position = found->resume_at;
    }
    sink += text.size();
  });
  std::printf("settle_2000_words_ms %.1f\n", settle * 1e3);
  std::printf("correction_200_words_us %.1f\n", correction * 1e6);
  const bool output_guards = vireth::text::print_output_guard_figures();
  return sink == 0 || !output_guards ? 1 : 0;
}
