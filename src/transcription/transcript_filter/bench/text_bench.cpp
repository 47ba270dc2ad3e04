// Speed of the text rules: the median time to clean one realistic 200-word dictation through
// the whole chain, after one warm-up run that builds the word tables; and the 99th percentile of
// one local evaluation over questions of every kind it answers.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "text/bench/dictation_chain.h"
#include "text/bench/median_micros.h"
#include "text/evaluate/evaluate.h"

#include "transcription/transcript_filter/transcript_filter.h"
#include "transcription/number_format/spoken_numbers.h"

namespace {

// About 200 raw spoken words as a speech engine writes them: fillers, a stutter, numbers in
// words and a mis-heard custom word.
constexpr std::string_view kRawTranscript =
    "Um, so the the quarterly numbers are in. Uh, revenue grew by twenty percent to five million dollars, "
    "and we hired twelve new people, uh, mostly engineers. The the the marketing team spent fifteen hundred "
    "euros on the launch, which is hmm, about three point five percent of the budget. I I I think we should "
    "move the review to the twenty second, or maybe the twenty fourth, because the team in Lagos needs two "
    "weeks. Um, the chat gpt pilot saved about forty hours a month, and the kubernetes cluster now runs on "
    "six nodes instead of four. Hmm, the support queue dropped from two thousand five hundred tickets to "
    "nine hundred. We still owe the vendor thirty thousand dollars, uh, due on the first of March. Ah, one "
    "more thing: the office lease goes up by eight percent next year, so we need to plan for that. Mm, let "
    "us also budget twenty five thousand for travel and one hundred and fifty for the offsite. The survey "
    "had three hundred and twelve answers, and ninety one percent of people liked the new tools. Um, that "
    "is all for now, thanks everyone, and see you on the twenty first.";

// Questions of every kind the local evaluation answers, and a few it does not.
constexpr std::string_view kQuestions[] = {
    "What is 1,250 + 750?", "2 + 3 \u00D7 4", "please what's 7 \u00D7 8", "10 divided by 0",
    "the answer to 6 x 7 equals", "42", "what is twenty five times four", "the square root of 81",
    "2 to the power of 10", "convert 5 km to miles", "how many ounces in a pound",
    "how many seconds are there in a day", "convert 2 gb to mb", "convert 2 cups to ml",
    "convert 30 degrees c to f", "convert 300 kelvin to fahrenheit", "180 cm in feet", "5 feet 10 inches in cm",
    "how many mph is 100 km/h", "what time is it in paris", "what time is it in the uk?",
    "what time is it in tokyo when it is 11pm in london", "when it is 9am here, what time is it in new york",
    "time difference between london and new york", "3pm in london to tokyo", "what time is it in atlantis",
    "how many days until christmas", "what day of the week is 2026-07-04", "days between 1 jan 2026 and 1 jan 2025",
    "what date is 2 weeks after tomorrow", "what date was it 3 days ago", "what date is it in 10 days time",
    "is 1900 a leap year", "how many weeks until 25 december", "how old is someone born on 29 february 2000",
    "what's a 15% tip on $80", "tip 20 percent on 45 dollars and split between 3", "split 100 three ways",
    "what percentage of 20 is 5", "increase 80 by 15%", "20% off 50", "15 per cent of 80", "solve 2x + 3 = 11",
    "find x if x^2 - 5x + 6 = 0", "x^3 = 8", "two thousand and twenty six plus one", "who wrote hamlet",
};

// The 99th percentile, in microseconds, of one evaluation of each question, 50 rounds over all.
double evaluate_p99_micros() {
  using Clock = std::chrono::steady_clock;
  constexpr std::int64_t kNow = 1784000000;  // a July afternoon, summer time in the north
  std::size_t answered = 0;
  for (const std::string_view q : kQuestions) answered += vireth::text::evaluate::evaluate_locally(q, kNow, 60) ? 1 : 0;
  std::vector<double> micros;
  for (int round = 0; round < 50; ++round) {
    for (const std::string_view q : kQuestions) {
      const auto start = Clock::now();
      const auto answer = vireth::text::evaluate::evaluate_locally(q, kNow, 60);
      micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      answered += answer ? 1 : 0;
    }
  }
  if (answered == 0) return -1;
  const auto p99 = micros.begin() + static_cast<std::ptrdiff_t>(micros.size() * 99 / 100);
  std::nth_element(micros.begin(), p99, micros.end());
  return *p99;
}

}  // namespace

int main() {
  using Clock = std::chrono::steady_clock;
  using vireth::text::clean_dictation;
  const vireth::text::CleanedDictation warm = clean_dictation(vireth::text::kSampleDictation, true);
  constexpr std::size_t kRuns = 301;
  std::vector<double> micros;
  micros.reserve(kRuns);
  for (std::size_t i = 0; i < kRuns; ++i) {
    const auto start = Clock::now();
    const vireth::text::CleanedDictation out = clean_dictation(vireth::text::kSampleDictation, true);
    const auto end = Clock::now();
    if (out != warm) {
      std::fprintf(stderr, "text-bench: run %zu cleaned the dictation differently\n", i);
      return 1;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  std::nth_element(micros.begin(), micros.begin() + kRuns / 2, micros.end());
  std::printf("text_chain_200_words_us %.1f us\n", micros[kRuns / 2]);
  vireth::settings::AppSettings settings;
  settings.app_language = "en";
  settings.selected_language = "en";
  settings.custom_words = {"ChatGPT", "Kubernetes", "Lagos", "Vireth", "AT&T"};
  std::string sink = vireth::actions::filter_transcript(kRawTranscript, settings, false);
  std::printf("transcript_filter_200_words_us %.1f us\n", vireth::text::median_micros([&] {
                sink = vireth::actions::filter_transcript(kRawTranscript, settings, false);
              }, 301));
  std::printf("numbers_200_words_us %.1f us\n", vireth::text::median_micros([&] {
                sink = vireth::number_format::format_numbers_as_digits(kRawTranscript);
              }, 301));
  if (sink.empty()) return 1;
  std::printf("evaluate_us %.1f us (p99, target 200)\n", evaluate_p99_micros());
  return 0;
}
