// Headless Ask: one question answered the way Ask would, with no card, overlay or History; the
// answer comes back with the label of the stage that produced it. The self-tests and the tools
// call it; it blocks its caller while it runs (a worker thread), up to three model waits.
// Nothing is written to the card, the History or the conversation turns; the humour bank's
// seen list is the one thing a call can change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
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

// One earlier turn of an answer-card thread as a replay gives it; `number` counts from 1.
struct ReplayTurn {
  std::string question;
  std::string answer;
  std::size_t number = 0;
};

// A recorded exchange to replay: the question asked after the turns, and the kind of the answer
// before it (none: no previous kind).
struct ReplayInput {
  std::vector<ReplayTurn> turns;
  std::string question;
  std::optional<AskTask> previous;
};

// The replayed exchange: the model's first answer, its answer to the retry request that asks for
// the question alone, and the answer of the current answering path.
struct ReplayedExchange {
  std::string first;    // empty when its request failed
  std::string retried;  // empty when its request failed
  HeadlessAnswer now;
};

// Replays the exchange: the editor check, the Ask request for the question with the turns and the
// previous kind, the same request again with the plain-words line at the end of its user text,
// and the established answer. The outcome of the editor check when no editor can be used.
std::expected<ReplayedExchange, command::OutcomeCode> replay_ask_exchange(const AskServices& services,
                                                                        const ReplayInput& replay);

// The headless stages in their order; none when the AI editor went away between its two checks.
std::optional<HeadlessAnswer> ask_headless_stages(const AskServices& services, std::string_view question);

// The stages after the sound-alike fold, then the knowledge pack's check of the answer (or, with
// no pack, the dated caveat), the sound-alike note and the identity gate. Empty `knowledge`: no
// pack is asked.
std::optional<HeadlessAnswer> ask_headless(const AskServices& services, std::string_view question,
                                           const KnowledgePassages& knowledge = {});

}  // namespace vireth::command::ask
