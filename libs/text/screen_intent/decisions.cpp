// The decision and general-question tests.
#include "text/screen_intent/decisions.h"

#include <array>
#include <string>

#include "text/fold/match_fold.h"
#include "text/shape/matching.h"
#include "text/talk/plain_holds.h"
#include "text/utf8_chars.h"
#include "text/wake_forms.h"

namespace vireth::text::screen_intent {
namespace {

using talk::holds_any;

constexpr std::array<std::string_view, 29> kGeneralOpeners = {
    " should i ", " should you ", " should we ", " shud i ", " should one ", " do i need to ", " do you need to ",
    " do i have to ", " do you have to ", " is it ok to ", " is it okay to ", " is it safe to ", " is it bad to ",
    " is it good to ", " is it better to ", " is it fine to ", " is it necessary to ", " is it healthy to ",
    " is it harmful to ", " is it true that ", " is it dangerous to ", " is it wrong to ", " can i ",
    " can you get ", " can you catch ", " can you eat ", " can you drink ", " can you use ", " can you put "};

constexpr std::array<std::string_view, 63> kPersonalCues = {
    " or ", " my boss", " my husband", " my wife", " my girlfriend", " my boyfriend", " my partner", " my friend",
    " my mum", " my mom", " my dad", " my parents", " my family", " my ex ", " my ex?", " my sister",
    " my brother", " my landlord", " my teacher", " my manager", " my colleague", " my crush", " my job",
    " my career", " my degree", " my course", " my business", " my relationship", " text her", " text him",
    " call her", " call him", " tell her", " tell him", " ask her", " ask him", " break up", " quit", " resign",
    " propose", " marry", " divorce", " move to", " relocate", " study ", " apply for", " accept the",
    " take the job", " buy a house", " rent or", " start a business", " drop out", " go back to school",
    " forgive", " date ", " dating", " invest in", " travel to", " vote", " wear ", " learn ", " go to ",
    " visit "};

constexpr std::array<std::string_view, 30> kDecisionPhrases = {
    " should i ", " should we ", " shud i ", " which one should", " which should i", " which is better",
    " what would you", " would you pick", " would you choose", " if you were me", " is it worth", " worth it ",
    " do you recommend", " what do you recommend", " tell me which", " which would you", " help me decide",
    " can't decide", " cant decide", " makes more sense", " make more sense", " thinking of switching",
    " thinking of quitting", " thinking of moving", " idk if", " idk whether", " not sure if i should",
    " not sure whether", " torn between", " should i just"};

constexpr std::array<std::string_view, 17> kRecommendationPhrases = {
    " i'd ", " i would ", " i recommend", " my pick", " go with", " i lean", " if i were you", " my advice",
    " i suggest", " best option", " best choice", " better choice", " better option", " recommend", " the smarter",
    " the safer", " go for "};

// The folded text without its lead-in words, each taken at most once, in order.
std::string without_lead_ins(std::string lead) {
  const std::string name = " " + std::string(kWakeName) + " ";
  const std::array<std::string_view, 8> lead_ins = {name, " hey ", " ok ", " okay ", " so ", " um ", " please ",
                                                    " quick question "};
  for (const std::string_view word : lead_ins) {
    if (lead.starts_with(word)) lead = " " + lead.substr(word.size());
  }
  return lead;
}

// Whether a clause after the first (cut at ! , . ; ?) opens with a general opener.
bool later_clause_opens(std::string_view text) {
  std::size_t from = 0;
  bool first = true;
  while (from <= text.size()) {
    const std::size_t cut = text.find_first_of("!,.;?", from);
    const std::size_t to = cut == std::string_view::npos ? text.size() : cut;
    if (!first && shape::starts_with_any(fold::fold_for_match(text.substr(from, to - from)), kGeneralOpeners)) return true;
    first = false;
    if (cut == std::string_view::npos) break;
    from = cut + 1;
  }
  return false;
}

}  // namespace

bool is_general_question(std::string_view text) {
  const std::string folded = fold::fold_for_match(text);
  const bool opener = shape::starts_with_any(without_lead_ins(folded), kGeneralOpeners) || later_clause_opens(text);
  return opener && !holds_any(folded, kPersonalCues);
}

bool asks_for_decision(std::string_view text) {
  if (is_general_question(text)) return false;
  std::string joined = " ";
  for (const std::string& w : fold::normalise_apostrophes(text)) joined += w + " ";
  return holds_any(joined, kDecisionPhrases);
}

bool has_recommendation(std::string_view answer) {
  std::string lowered = lowercase_full(answer);
  for (std::size_t at = lowered.find("\u2019"); at != std::string::npos; at = lowered.find("\u2019", at)) {
    lowered.replace(at, 3, "'");
  }
  return holds_any(" " + lowered + " ", kRecommendationPhrases);
}

}  // namespace vireth::text::screen_intent
