// Command steps (see steps.h).
#include "assistant/command/steps.h"

#include <algorithm>

#include "dictation/spoken_command/action_words.h"
#include "assistant/command/edit_steps.h"

namespace vireth::command {
namespace {

bool repeats_inline_step(const std::vector<text::EditStep>& list, const text::EditStep& step) {
  if (const auto* f = std::get_if<text::FormatStep>(&step)) {
    if (static_cast<std::uint8_t>(f->style) > 3) return false;
  } else if (const auto* t = std::get_if<text::TransformStep>(&step)) {
    if (static_cast<std::uint8_t>(t->kind) >= 6) return false;
  } else {
    return false;
  }
  return std::any_of(list.begin(), list.end(), [&](const text::EditStep& s) { return text::same_edit_step(s, step); });
}

}  // namespace

OutcomeCode scratch_last_insertion(ScratchServices& services, OutcomeCode on_success) {
  const auto record = services.records.current_last_insertion();
  if (!record) return outcome::kNothingToScratch;
  if (services.paste_without_clipboard) return outcome::kFailed;
  if (!press_undo(services.keys, services.records.clock(), record->undo_steps).ok()) return outcome::kFailed;
  if (record->dictation_id && services.mark_dictation_scratched) services.mark_dictation_scratched(*record->dictation_id, true);
  services.records.clear_last_insertion();
  return on_success;
}

std::vector<text::EditStep> expand_format_instructions(const std::vector<text::EditStep>& commands) {
  std::vector<text::EditStep> out;
  for (const auto& command : commands) {
    const auto* instruction = std::get_if<text::InstructionStep>(&command);
    const auto expanded = instruction ? format_word_commands(instruction->label) : std::nullopt;
    if (!expanded) {
      out.push_back(command);
      continue;
    }
    for (const auto& step : *expanded) {
      if (!repeats_inline_step(out, step)) out.push_back(step);
    }
  }
  return out;
}

}  // namespace vireth::command
