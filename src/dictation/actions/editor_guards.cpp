// Echo, word-count, word-overlap, line-break and taken-back-value checks of an editor output.
#include "dictation/actions/editor_guards.h"

#include <algorithm>
#include <atomic>

#include "transcription/session_switches/session_switches.h"
#include "transcription/transcript_filter/white_space_words.h"
#include "dictation/actions/word_guard.h"
#include "dictation/paragraphs/paragraphs.h"
#include "dictation/guard/correction_tokens.h"
#include "core/logging/log.h"
#include "core/strings/strings.h"

namespace vireth::actions {
namespace {

constexpr std::size_t kMinWordsForCount = 6;
constexpr double kCollapsedBelow = 0.15;
constexpr double kBallooningAbove = 4.0;


std::string_view outcome_name(CorrectionsOutcome outcome) {
  switch (outcome) {
    case CorrectionsOutcome::Kept: return "Kept";
    case CorrectionsOutcome::Swapped: return "Swapped";
    case CorrectionsOutcome::Resolved: return "Resolved";
  }
  return "Kept";
}

// The first run of tokens of `text` whose fact forms equal `facts`, as a byte span; the span of
// the run's token equal to `single` alone when that is given.
std::optional<std::pair<std::size_t, std::size_t>> fact_run(std::string_view text, const std::vector<std::string>& facts) {
  const auto tokens = guard::correction_tokens(text);
  for (std::size_t i = 0; i + facts.size() <= tokens.size(); ++i) {
    bool match = true;
    for (std::size_t k = 0; k < facts.size() && match; ++k) match = guard::normalise_token(tokens[i + k].text) == facts[k];
    if (match) return std::pair{tokens[i].start, tokens[i + facts.size() - 1].end};
  }
  return std::nullopt;
}

// The token of `phrase` whose fact form is `fact`, as it is written there.
std::string token_with_fact(std::string_view phrase, std::string_view fact) {
  for (const auto& token : guard::correction_tokens(phrase)) {
    if (guard::normalise_token(token.text) == fact) return std::string(phrase.substr(token.start, token.end - token.start));
  }
  return std::string(phrase);
}

}  // namespace

CorrectionsCheck corrections_after_editor(std::string_view input, std::string output,
                                          const std::vector<SettleChange>& changes) {
  const auto finals = guard::final_changes(changes);
  CorrectionsOutcome outcome = CorrectionsOutcome::Kept;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const auto& c = changes[i];
    const auto f = guard::fact_tokens(c.from);
    const auto t = guard::fact_tokens(c.to);
    if (f.empty() || f == t) continue;
    const auto o_f = count_phrase(output, f);
    const auto i_f = count_phrase(input, f);
    const bool is_final = std::find(finals.begin(), finals.end(), &c) != finals.end();
    if (!is_final || count_phrase(input, t) == 0) {
      if (o_f > i_f) {
        outcome = CorrectionsOutcome::Resolved;
        break;
      }
      continue;
    }
    const auto o_t = count_phrase(output, t);
    if (o_f <= i_f && o_t > 0) continue;
    if (o_f == i_f + 1 && o_t == 0 && i_f == 0) {
      const auto span = fact_run(output, f);
      if (!span) {
        outcome = CorrectionsOutcome::Resolved;
        break;
      }
      const std::string with = f.size() == 1 && t.size() == 1 ? token_with_fact(c.to, t.front()) : c.to;
      output = output.substr(0, span->first) + with + output.substr(span->second);
      outcome = CorrectionsOutcome::Swapped;
      continue;
    }
    outcome = CorrectionsOutcome::Resolved;
    break;
  }
  if (!changes.empty()) {
    VIRETH_DEBUG(kLogTarget, "Corrections after the editor: {} fixes, {}", changes.size(), outcome_name(outcome));
  }
  if (outcome == CorrectionsOutcome::Resolved) output = guard::strip_filler_words(input);
  return {outcome, std::move(output)};
}

GuardResult judge_editor_output(std::string_view prompt_id, std::string_view input, std::string_view output,
                                const std::vector<SettleChange>& changes, const FactSet& lost_facts) {
  if (strings::trim(output) == strings::trim(input)) return {GuardVerdict::Echoed, std::string(output)};
  const std::size_t input_words = split_white_space(input).size();
  // The built-in modes carry their "mode_" prefix; a mode stored under the bare name counts as well.
  if (prompt_id == "email" || prompt_id == "note" || prompt_id == "mode_email" || prompt_id == "mode_note") {
    static std::atomic<bool> told{false};
    if (!told.exchange(true)) {
      VIRETH_DEBUG(kLogTarget,
                   "post-process validation: mode exclusion matched for the first time; length guard intentionally "
                   "skipped for prompt id '{}'",
                   prompt_id);
    }
  } else {
    if (input_words >= kMinWordsForCount) {
      const std::size_t output_words = split_white_space(output).size();
      const double ratio = static_cast<double>(output_words) / static_cast<double>(input_words);
      const char* reason = ratio < kCollapsedBelow ? "collapsed" : ratio > kBallooningAbove ? "ballooned" : nullptr;
      if (reason) {
        VIRETH_WARN(kLogTarget,
                    "post-process output rejected for prompt '{}' ({}): {}/{} words ({:.0f}%) - falling back to raw "
                    "transcript",
                    prompt_id, reason, output_words, input_words, ratio * 100.0);
        return {GuardVerdict::Rejected, {}};
      }
    }
    if (provenance_check(prompt_id, input, output, input_words < kMinWordsForCount)) return {GuardVerdict::Rejected, {}};
  }
  std::string text(output);
  // Line breaks the user said ("new paragraph") or the dictation held stay where they were.
  if (input.contains('\n') && !output.contains('\n')) {
    auto kept = paragraphs::restore_line_breaks(input, output);
    if (!kept) {
      VIRETH_WARN(kLogTarget,
                  "post-process output rejected for prompt '{}' (line breaks lost): falling back to raw transcript",
                  prompt_id);
      return {GuardVerdict::Rejected, {}};
    }
    text = std::move(*kept);
  }
  if (!changes.empty()) text = corrections_after_editor(input, std::move(text), changes).text;
  if (!lost_facts.empty()) {
    const auto input_facts = text_facts(input);
    for (const auto& fact : text_facts(text)) {
      if (lost_facts.contains(fact) && !input_facts.contains(fact)) {
        text = guard::strip_filler_words(input);
        VIRETH_INFO(kLogTarget, "Settle: a taken-back value came back in the mode's text; settled text delivered");
        break;
      }
    }
  }
  return {GuardVerdict::Accepted, std::move(text)};
}

}  // namespace vireth::actions
