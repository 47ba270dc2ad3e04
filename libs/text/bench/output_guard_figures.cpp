// Speed of the guards on a model's output, for guard-bench: the median time of the edited output
// check on a 1500-word rewrite, and of the invented-details check on a 500-word draft, after one
// warm-up run that builds the word tables.
#include <algorithm>
#include <cstdio>
#include <string>

#include "text/invented_details.h"
#include "text/locked_spans.h"
#include "text/output_check.h"
#include "text/bench/median_micros.h"
#include "text/bench/output_guard_figures.h"

namespace {

// About 50 words with numbers, numbers in words, a link, an address and a file name.
constexpr std::string_view kSentences =
    "On 12 March the team shipped version 2.5 of the app to 1,250 users, and twenty-one of them wrote back "
    "within three days. The report in notes.txt lists costs of 3.50 euros per seat and a meeting at 10:30 "
    "with Ana (ana@example.org), who shared https://example.com/plan for the next steps. ";

std::string repeated_words(std::string_view piece, std::size_t words) {
  std::string out;
  std::size_t count = 0;
  while (count < words) {
    out += piece;
    count += static_cast<std::size_t>(std::count(piece.begin(), piece.end(), ' '));
  }
  return out;
}

}  // namespace

namespace vireth::text {

bool print_output_guard_figures() {
  const std::string source = repeated_words(kSentences, 1500);
  const LockedText locked = collect_locked_spans(source, PlaceholderStyle::DoubleBrackets);
  const std::string reply = locked.text;
  if (!numbers_survive(locked.locks, source, reply, {}).has_value()) {
    std::fprintf(stderr, "guard-bench: the unchanged rewrite failed the output check\n");
    return false;
  }
  std::size_t passed = 0;
  std::printf("output_check_1500_words_us %.1f\n", median_micros([&] {
                passed += numbers_survive(locked.locks, source, reply, {}).has_value() ? 1 : 0;
              }, 101));

  const std::string request = "reply to Ana about the plan for March and the costs, say I can come on Friday";
  const std::string draft = repeated_words(
      "Hi Ana, thanks again for the plan. I can come on Friday, but I'm stuck in traffic because my car broke "
      "down, so I'll get back to you tomorrow with the 3 numbers Sarah sent. ",
      500);
  std::size_t listed = invented_details(request, source, draft).size();
  std::printf("invented_details_500_words_us %.1f\n", median_micros([&] {
                listed += invented_details(request, source, draft).size();
              }, 101));
  return passed > 0 && listed > 0;
}

}  // namespace vireth::text
