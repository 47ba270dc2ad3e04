// Speed of the text rules: the median time to clean one realistic 200-word dictation through
// the whole chain, after one warm-up run that builds the word tables.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "text/bench/dictation_chain.h"
#include "text/bench/median_micros.h"

#include "dictation/actions/transcript_filter.h"
#include "dictation/number_format/spoken_numbers.h"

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
  return 0;
}
