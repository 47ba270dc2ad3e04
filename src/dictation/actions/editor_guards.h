// The checks an editor output passes before anything of it reaches the user: an echo of the
// input, an output that lost, invented or left the dictation's words (rejected), an output that
// ran the dictation's line breaks together gets them back (rejected when it cannot), and, for an
// accepted output, no value that settling took back may come back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dictation/actions/settle_facts.h"
#include "dictation/actions/settle_types.h"

namespace vireth::actions {

enum class GuardVerdict { Echoed, Rejected, Accepted };

struct GuardResult {
  GuardVerdict verdict = GuardVerdict::Accepted;
  std::string text;  // the output (echoed), the accepted text, or empty when rejected
};

enum class CorrectionsOutcome { Kept, Swapped, Resolved };

struct CorrectionsCheck {
  CorrectionsOutcome outcome = CorrectionsOutcome::Kept;
  std::string text;
};

// Step 5 alone: the output with a lone returning value swapped back, or the settled dictation.
CorrectionsCheck corrections_after_editor(std::string_view input, std::string output,
                                          const std::vector<SettleChange>& changes);

// `input`: the text sent; `prompt_id`: the mode's id, or empty.
GuardResult judge_editor_output(std::string_view prompt_id, std::string_view input, std::string_view output,
                                const std::vector<SettleChange>& changes, const FactSet& lost_facts);

}  // namespace vireth::actions
