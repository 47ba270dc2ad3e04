// Headless Ask: one question answered the way Ask would, with no card, overlay or History; the
// answer comes back with the label of the stage that produced it. The self-tests and the tools
// call it; it blocks its caller while it runs (a worker thread), up to three model waits.
// Nothing is written to the card, the History or the conversation turns; the humour bank's
// seen list is the one thing a call can change.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/answer_card/card.h"
#include "assistant/ask/answer_plan.h"
#include "assistant/ask/pipeline.h"
#include "assistant/ask/question_task.h"
#include "core/app/app_handle.h"
#include "text/shape/follow_up_chips.h"

namespace vireth::command::ask {

// The strong passages a knowledge pack holds for a question, with the pack's build date
// ("2024-05-01"); none when no verified pack has them.
using KnowledgePassages = std::function<std::optional<answer_card::PassageSet>(std::string_view question)>;

struct HeadlessAnswer {
  std::string label;  // "empty", "evaluated", "identity_gate", a kind's label, "knowledge:" + label, …
  std::string answer;
  std::vector<std::string> chips;  // the follow-up chip names of the answer's kind
  std::uint64_t elapsed = 0;       // milliseconds; 0 where the stage does not measure
  bool retried = false;
  bool fallback = false;
  bool operator==(const HeadlessAnswer&) const = default;
};

// The spelling setting as a flag: American true, British false, the system's place (chosen once
// for the process) for automatic.
bool english_style_flag(const app::AppHandle& app);

// The names of the chips ("another", "shorter", …), in their order.
std::vector<std::string> chip_names(const std::vector<text::shape::ChipKind>& chips);

// The plan's answer through the checked request and its retry, dressed as the card would show
// it, labelled `label`; a failed or stopped request gives an empty answer.
HeadlessAnswer established_answer_headless(const AnswerPlan& plan, std::string label, bool american,
                                           const ModelRequest& request);

// The learn self-test's answer step: two plain replies (first prompt, then the retry prompt with
// the plain-words line) beside the established answer; none when the AI editor cannot be used.
struct LearnAnswerStep {
  std::string first_reply;   // empty when its request failed
  std::string second_reply;  // empty when its request failed
  HeadlessAnswer established;
};
std::optional<LearnAnswerStep> learn_selftest_answer_step(const AskServices& services, std::string_view question,
                                                          const std::vector<ConversationTurn>& turns,
                                                          bool edit_phrasing);

// The headless stages in their order; none when the AI editor went away between its two checks.
std::optional<HeadlessAnswer> ask_headless_stages(const AskServices& services, std::string_view question);

// The stages after the sound-alike fold, then the knowledge pack's check of the answer (or, with
// no pack, the dated caveat), the sound-alike note and the identity gate. Empty `knowledge`: no
// pack is asked.
std::optional<HeadlessAnswer> ask_headless(const AskServices& services, std::string_view question,
                                           const KnowledgePassages& knowledge = {});

}  // namespace vireth::command::ask
