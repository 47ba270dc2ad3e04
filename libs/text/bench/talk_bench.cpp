// Speed of the talk rules: the 99th percentile of one edit-command match over 40-word spoken
// requests of every kind, and the time of one match over a 2,000-word dictation that speaks to
// the assistant by name sixty times (the matcher parses it for a name, each name's request is
// matched, and the matcher parses the text after it again: the case the verdict memo exists for).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "text/bench/median_micros.h"
#include "text/talk/addressed.h"
#include "text/talk/edit_matcher.h"
#include "text/utf8_chars.h"

namespace {

using vireth::text::talk::match_edit_command;
using vireth::text::talk::parse_addressed_command;

// Forty words each: edits wrapped in politeness and a change of mind, questions, writing
// requests, complaints, dictation and noise.
constexpr std::string_view kRequests[] = {
    "okay so can you please just take the whole thing and make it a little bit shorter and a bit more formal "
    "because the client is going to read it tomorrow morning and I really want it to sound professional "
    "and clear for them",
    "make it bold no wait actually make it italic and then underline the first line please because I think "
    "that looks better on the slide than the bold version did when we tried it during the meeting yesterday "
    "afternoon with the team",
    "what is the difference between a virus and a bacterium and how do doctors decide which medicine to give "
    "when somebody comes in with a fever and a sore throat in the middle of winter when everyone is ill at once",
    "write an email to my landlord saying that the heater in the kitchen has been broken for two weeks and "
    "that I would like someone to come and fix it before the weekend because it is getting really cold at night",
    "I went to the shop this morning and bought bread milk eggs and some apples and then I walked home through "
    "the park where the children were playing football and the dogs were running around the pond in the sun",
    "it is way too long and it sounds a bit rude so could you maybe tone it down and take out the part about "
    "the budget because nobody asked for that and it makes the whole message feel cold and far too harsh",
    "get rid of the bold and the italics and then turn the whole text into bullet points with one point for "
    "each of the decisions we made so that everybody can see at a glance what they are supposed to do next",
    "give me three different versions of the opening paragraph one that is warm one that is very formal and "
    "one that is short and to the point so that I can choose the one that fits the tone of the letter best",
    "um uh so yeah the the thing is that we we need to move the review to Thursday because Sam is away on "
    "Wednesday and the report is not ready yet so please let everyone know that the date has changed again",
    "read it to me slowly please and then tell me whether the second sentence makes sense because I am not "
    "sure it does and I do not want to send something that confuses the people on the other team at all",
};

struct MatchFigures {
  double p99 = 0;
  double median = 0;
};

MatchFigures match_micros() {
  using Clock = std::chrono::steady_clock;
  for (const std::string_view r : kRequests) (void)match_edit_command(r, false, true);
  std::vector<double> micros;
  for (int round = 0; round < 40; ++round) {
    for (const std::string_view r : kRequests) {
      const auto start = Clock::now();
      (void)match_edit_command(r, round % 2 == 1, true);
      micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
  }
  std::sort(micros.begin(), micros.end());
  return {micros[micros.size() * 99 / 100], micros[micros.size() / 2]};
}

// About 2,000 words of dictation with 60 sentences that speak to the assistant by name.
std::string long_dictation() {
  constexpr std::string_view kProse =
      "The team met on Monday to go over the plans for the new office and the budget for the coming year. ";
  constexpr std::string_view kAddressed[] = {
      "Vireth, make it more formal. ", "Vireth, what time is it in Tokyo? ", "Vireth, replace Monday with Tuesday. ",
      "Vireth, write a short reply to Sam. ", "Vireth, thank you. ", "Vireth, make the first line bold. "};
  std::string text;
  for (int i = 0; i < 60; ++i) {
    text += kProse;
    text += kProse.substr(0, 40);
    text += ". ";
    text += kAddressed[i % 6];
  }
  return text;
}

}  // namespace

int main() {
  const MatchFigures match = match_micros();
  const std::string dictation = long_dictation();
  // The matcher over the whole dictation parses it for a name first, and each name's request is
  // matched in turn: the case of the verdict memo. The parse alone is printed beside it.
  const double scan_us = vireth::text::median_micros([&] { (void)match_edit_command(dictation, false, true); }, 9);
  const double parse_us = vireth::text::median_micros([&] { (void)parse_addressed_command(dictation); }, 9);
  std::printf("edit_match_us %.1f\n", match.p99);
  std::printf("edit_match_median_us %.1f\n", match.median);
  std::printf("addressed_scan_ms %.2f\n", scan_us / 1000.0);
  std::printf("addressed_parse_ms %.2f\n", parse_us / 1000.0);
  std::printf("dictation_words %zu\n", vireth::text::white_space_word_count(dictation));
  return 0;
}
