// The runner's edit steps over the command steps (see desktop_edit_steps.h).
#include "assistant/command/desktop_edit_steps.h"

#include <algorithm>

#include "assistant/command/edit_steps.h"
#include "assistant/command/format_steps.h"
#include "assistant/command/paste_steps.h"

namespace vireth::command {

template <class F>
auto DesktopEditSteps::lend(CommandContext& run, F&& step) {
  StepContext s{platform_, keys_, records_, clock_, run.focus, std::move(run.clipboard), run.sent, mark_};
  auto result = step(s);
  run.clipboard = std::move(s.clipboard);
  run.sent = s.pastes_and_shortcuts;
  return result;
}

SelectionOutcome DesktopEditSteps::read_selection(CommandContext& context,
                                                  const std::optional<textops::SelectionRead>& previous, bool want_html) {
  std::optional<SelectionRead> earlier;
  if (previous && previous->kind == textops::SelectionRead::Kind::Text)
    earlier = SelectionRead{SelectionRead::Kind::Text, previous->text, previous->html, previous->via_copy};
  const auto read = lend(context, [&](StepContext& s) { return command::read_selection(s, earlier, want_html); });
  using K = SelectionOutcome::Kind;
  switch (read.kind) {
    case SelectionRead::Kind::Text: return {K::Selected, read.text, read.html};
    case SelectionRead::Kind::NothingSelected: return {K::Nothing, {}, std::nullopt};
    case SelectionRead::Kind::PasswordField: return {K::PasswordField, {}, std::nullopt};
    default: return {K::Unreadable, {}, std::nullopt};
  }
}

bool DesktopEditSteps::focus_unchanged(const CommandContext& context) {
  auto run = context;
  return lend(run, [](StepContext& s) { return command::focus_unchanged(s); });
}

std::optional<OutcomeCode> DesktopEditSteps::paste_and_reselect(CommandContext& context, std::string_view text,
                                                                const std::optional<std::string>& html) {
  return lend(context, [&](StepContext& s) { return command::paste_and_reselect(s, text, html); });
}

bool DesktopEditSteps::paste_plain_text(CommandContext& context, std::string_view text) {
  return lend(context, [&](StepContext& s) { return command::paste_plain_text(s, text) == kPasted; });
}

bool DesktopEditSteps::press_backspace(CommandContext& context) {
  return lend(context, [](StepContext& s) { return command::press_backspace(s).ok(); });
}

void DesktopEditSteps::unlearn_last_dictation(std::int32_t pid, const std::optional<std::string>& text) {
  CommandContext run;
  lend(run, [&](StepContext& s) {
    command::unlearn_last_dictation(s, pid, text);
    return 0;
  });
}

bool DesktopEditSteps::reselect_last_insertion(CommandContext& context) {
  const auto record = records_.last_insertion();
  if (!record) return false;
  return lend(context, [&](StepContext& s) { return command::reselect_last_insertion(s, *record); });
}

bool DesktopEditSteps::undo_last_insertion(CommandContext& context) {
  const auto record = records_.last_insertion();
  if (!record) return false;
  const bool undone = lend(context, [&](StepContext& s) { return command::undo_last_insertion(s, *record).ok(); });
  if (undone) context.taken_back = record->text;
  return undone;
}

bool DesktopEditSteps::selection_present(const CommandContext& context) {
  auto run = context;
  return lend(run, [](StepContext& s) { return command::selection_present(s); });
}

FormatStepsResult DesktopEditSteps::apply_format_steps(CommandContext& context, const std::vector<FormatKeyStep>& steps) {
  std::vector<FormatStep> plan;
  for (const auto& step : steps) plan.push_back({step.remove, static_cast<std::uint8_t>(step.style), step.shortcut});
  const auto done = lend(context, [&](StepContext& s) {
    auto result = command::apply_format_steps(s, plan);
    remember_applied_formats(s, applied_styles(result));
    return result;
  });
  FormatStepsResult out;
  if (const auto* ok = std::get_if<FormatApplied>(&done)) {
    for (const auto style : ok->removed) out.removed.push_back(static_cast<text::FormatStyle>(style));
  } else if (const auto* no = std::get_if<FormatNotApplied>(&done)) {
    out.kind = FormatStepsResult::Kind::NotApplied;
    const auto it = std::find_if(steps.begin(), steps.end(), [&](const FormatKeyStep& s) {
      return s.remove == no->remove && static_cast<std::uint8_t>(s.style) == no->style;
    });
    if (it != steps.end()) out.not_applied = *it;
  } else {
    out.kind = FormatStepsResult::Kind::ShortcutFailed;
  }
  return out;
}

}  // namespace vireth::command
