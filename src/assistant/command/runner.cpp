// The command runner: one parsed spoken command carried out in the focused application
// (see runner.h).
#include "assistant/command/runner.h"

#include <algorithm>

#include "assistant/command/ai_command.h"
#include "assistant/command/edit_steps.h"
#include "assistant/command/plan.h"
#include "assistant/command/steps.h"
#include "assistant/command/talk.h"
#include "text/answer_checks.h"
#include "text/ascii_chars.h"
#include "text/edit_order.h"
#include "text/fold.h"
#include "text/markdown.h"
#include "text/text_edges.h"
#include "text/utf8_chars.h"
#include "textops/app_lists.h"
#include "textops/format_actions.h"
#include "textops/hands_off.h"
#include "textops/key_chords.h"

namespace vireth::command {
namespace {

using namespace std::chrono_literals;
using SelKind = SelectionOutcome::Kind;

constexpr std::string_view kFormalSentence = "Make it more formal.";
constexpr std::string_view kCasualSentence = "Make it more casual.";

// Presses keys under the simulator lock: false with no keyboard or on a key error.
template <class Keys>
bool with_keyboard(textops::KeySimulatorSlot& slot, Keys&& keys) {
  std::lock_guard lock(slot.mutex);
  if (!slot.keyboard) return false;
  textops::note_last_paste_instant();
  return static_cast<bool>(keys(*slot.keyboard));
}

bool is_format_command(const text::EditStep& step) {
  if (std::holds_alternative<text::FormatStep>(step)) return true;
  const auto* edit = std::get_if<text::TextEdit>(&step);
  return edit && std::holds_alternative<text::FormatPhrase>(*edit);
}

bool same_inline_step(const text::EditStep& a, const text::EditStep& b) {
  const auto* fa = std::get_if<text::FormatStep>(&a);
  const auto* fb = std::get_if<text::FormatStep>(&b);
  if (fa && fb) return static_cast<std::uint8_t>(fa->style) <= 3 && *fa == *fb;
  const auto* ta = std::get_if<text::TransformStep>(&a);
  const auto* tb = std::get_if<text::TransformStep>(&b);
  return ta && tb && static_cast<std::uint8_t>(ta->kind) < 6 && ta->kind == tb->kind;
}

std::vector<text::EditStep> expanded_steps(const std::vector<text::EditStep>& commands) {
  std::vector<text::EditStep> out;
  for (const auto& step : expand_format_instructions(commands)) {
    const bool repeat = std::any_of(out.begin(), out.end(), [&](const text::EditStep& kept) {
      return same_inline_step(kept, step);
    });
    if (!repeat) out.push_back(step);
  }
  return out;
}

bool wants_html_for(const AppFormatProfile& profile, const std::vector<text::EditStep>& commands) {
  if (profile.markup_style != kMarkupRich) return false;
  return std::any_of(commands.begin(), commands.end(), [](const text::EditStep& step) {
    if (std::holds_alternative<text::InstructionStep>(step)) return true;
    const auto* t = std::get_if<text::TransformStep>(&step);
    return t && static_cast<std::uint8_t>(t->kind) < 11;
  });
}

const AppFormatProfile& profile_of(RunnerServices& services, const CommandContext& context) {
  return app_format_shortcut(context.focus.app.bundle_id, context.focus.app.window_title, services.focused_url);
}

OutcomeCode rewrite_last_dictation(RunnerServices& services, CommandContext& context,
                                   const std::optional<textops::SelectionRead>& start_selection, bool formal) {
  const std::string_view sentence = formal ? kFormalSentence : kCasualSentence;
  const std::uint8_t prompt_kind = formal ? 0 : 1;
  const AppFormatProfile& profile = profile_of(services, context);
  const SelectionOutcome selection =
      services.steps.read_selection(context, start_selection, profile.markup_style == kMarkupRich);
  if (selection.kind == SelKind::PasswordField) return outcome::kPasswordField;
  if (selection.kind == SelKind::Selected) {
    const std::vector<text::EditStep> one = {text::InstructionStep{std::string(sentence), prompt_kind}};
    return execute_edit_commands(services, context, SelectionSource{selection.text, selection.html}, one);
  }
  const auto record = services.records.last_insertion();
  if (!record) return outcome::kHighlightFirst;
  const std::string source = record->second_text ? *record->second_text
                                                 : std::string(text::trim_white_space(record->text));
  const auto reply = request_ai_edit(services.ai, sentence, source, prompt_kind);
  if (!reply) return reply.error();
  if (!text::answer_keeps_content(source, text::markdown_to_html(*reply), sentence)) return outcome::kUnsafeChange;
  const textops::PastePayload payload =
      textops::escape_html_for_paste(static_cast<text::TextTarget>(profile.markup_style), profile.rich_paste != 0,
                                     *reply, std::string(sentence) + "\n" + source);
  const text::TextEdges edges = text::edge_trim(record->text);
  const std::string new_text = text::concat_three(edges.leading, payload.plain, edges.trailing);

  auto leave_on_clipboard = [&] {
    textops::write_text_to_pasteboard(services.platform.pasteboard(), text::trim_white_space(new_text), std::nullopt,
                                      std::nullopt, false);
    context.clipboard_holds_result = true;
    return outcome::kResultOnClipboard;
  };
  const auto current = services.records.current_last_insertion();
  const settings::AppSettings settings = services.ai.settings();
  if (!current || current->time != record->time || paste_without_clipboard(settings) ||
      !services.steps.focus_unchanged(context))
    return leave_on_clipboard();
  const std::uint32_t presses = std::max<std::uint32_t>(record->undo_steps, 1);
  if (!press_undo(services.keys, services.records.clock(), presses).ok()) return leave_on_clipboard();
  // The presses took the dictation out of the field: from here the rewrite must not be lost.
  if (record->dictation_id && services.mark_dictation_scratched)
    services.mark_dictation_scratched(*record->dictation_id, false);
  const auto pasted = services.steps.paste_and_reselect(context, new_text, payload.html);
  if (!pasted) {
    leave_on_clipboard();
    return outcome::kFailed;
  }
  return *pasted;
}

OutcomeCode undo(RunnerServices& services, CommandContext& context) {
  if (paste_without_clipboard(services.ai.settings())) return outcome::kFailed;
  const auto target = services.records.take_insertion_target();
  const std::uint32_t presses = target && target->undo_steps >= 2 ? target->undo_steps : 1;
  const bool pressed = press_undo(services.keys, services.records.clock(), presses).ok();
  services.records.clear_last_insertion();
  if (!pressed) return outcome::kFailed;
  if (!target || !target->replaced_text) return outcome::kUndone;
  services.records.clock().sleep_for(60ms);
  return services.steps.paste_plain_text(context, *target->replaced_text) ? outcome::kUndone : outcome::kFailed;
}

OutcomeCode delete_command(RunnerServices& services, CommandContext& context,
                           const std::optional<textops::SelectionRead>& start_selection) {
  const SelectionOutcome selection = services.steps.read_selection(context, start_selection, false);
  if (selection.kind == SelKind::PasswordField) return outcome::kPasswordField;
  ScratchServices scratch{services.records, services.keys,
                          paste_without_clipboard(services.ai.settings()),
                          services.mark_dictation_scratched};
  if (selection.kind != SelKind::Selected) return scratch_last_insertion(scratch, outcome::kDeleted);
  if (scratch.paste_without_clipboard) return outcome::kFailed;
  if (!services.steps.press_backspace(context)) return outcome::kFailed;
  services.steps.unlearn_last_dictation(context.focus.app.pid, std::nullopt);
  return outcome::kDeleted;
}

OutcomeCode whole_text_command(RunnerServices& services, CommandContext& context, std::uint8_t code,
                               const std::optional<textops::SelectionRead>& start_selection) {
  switch (code) {
    case 0: {
      ScratchServices scratch{services.records, services.keys,
                              paste_without_clipboard(services.ai.settings()),
                              services.mark_dictation_scratched};
      return scratch_last_insertion(scratch, outcome::kScratched);
    }
    case 1: return delete_command(services, context, start_selection);
    case 2: return undo(services, context);
    case 3:
      if (paste_without_clipboard(services.ai.settings())) return outcome::kFailed;
      return with_keyboard(services.keys, [](platform::Keyboard& k) { return textops::send_redo(k); })
                 ? outcome::kRedone
                 : outcome::kFailed;
    case 4: {
      const auto record = services.records.last_insertion();
      if (!record) return outcome::kFailed;
      textops::write_text_to_pasteboard(services.platform.pasteboard(), text::trim_white_space(record->text),
                                        std::nullopt, std::nullopt, false);
      context.clipboard_holds_result = true;
      return outcome::kCopied;
    }
    case 5: return rewrite_last_dictation(services, context, start_selection, true);
    case 6: return rewrite_last_dictation(services, context, start_selection, false);
    default: return outcome::kNotHeard;
  }
}

OutcomeCode step_path(RunnerServices& services, CommandContext& context,
                      const std::optional<textops::SelectionRead>& start_selection,
                      const std::vector<text::EditStep>& spoken) {
  const std::vector<text::EditStep> commands = expanded_steps(spoken);
  const AppFormatProfile& profile = profile_of(services, context);
  const SelectionOutcome selection =
      services.steps.read_selection(context, start_selection, wants_html_for(profile, commands));
  if (selection.kind == SelKind::PasswordField) return outcome::kPasswordField;
  if (selection.kind == SelKind::Selected)
    return execute_edit_commands(services, context, SelectionSource{selection.text, selection.html}, commands);
  const auto current = services.records.current_last_insertion();
  if (!current) return outcome::kHighlightFirst;
  return execute_edit_commands(services, context, *current, commands);
}

bool is_check_translation(const text::EditStep& step) {
  const auto kind = text::edit_command_from_label(step);
  const auto* translate = std::get_if<text::KindTranslate>(&kind);
  return translate && is_check_language(translate->language);
}

}  // namespace

bool is_password_manager_id(std::string_view bundle_id) {
  const std::string lowered = text::ascii_lower(bundle_id);
  return std::any_of(textops::PASSWORD_MANAGERS.begin(), textops::PASSWORD_MANAGERS.end(),
                     [&](std::string_view id) { return text::ascii_lower(id) == lowered; });
}

OutcomeCode execute_command(RunnerServices& services, const std::optional<textops::FocusTarget>& start_focus,
                            std::optional<textops::SelectionRead> start_selection, const text::EditRecognition& parsed,
                            CommandContext& context, std::string_view) {
  if (std::holds_alternative<text::RecognitionEmpty>(parsed)) return outcome::kEmpty;
  if (std::holds_alternative<text::RecognitionNotEdit>(parsed)) return outcome::kNotHeard;
  if (textops::is_own_app(services.platform.desktop(), context.focus.app)) return outcome::kVirethWindowFront;
  if (context.focus.is_secure || is_password_manager_id(context.focus.app.bundle_id)) return outcome::kPasswordField;
  if (!start_focus || start_focus->app.pid != context.focus.app.pid) start_selection.reset();
  if (start_selection && start_selection->kind == textops::SelectionRead::Kind::Refused) return outcome::kPasswordField;
  if (const auto* quick = std::get_if<text::RecognitionQuickCommand>(&parsed))
    return whole_text_command(services, context, quick->code, start_selection);
  return step_path(services, context, start_selection, std::get<text::RecognitionSteps>(parsed).steps);
}

CommandResult run_command_plan(RunnerServices& services, CommandCapture capture, const text::EditRecognition& parsed,
                               std::string_view utterance, std::uint8_t) {
  if (services.rebuild_key_map) services.rebuild_key_map();
  platform::Pasteboard& pasteboard = services.platform.pasteboard();
  CommandResult result;
  auto focus = textops::get_focused_element_role(services.platform.desktop());
  if (!focus) {
    if (capture.saved_clipboard && capture.saved_clipboard->state != textops::PasteboardRestore::State::None &&
        capture.saved_clipboard->change_count == textops::pasteboard_change_count(pasteboard) && !textops::hands_off())
      textops::write_pasteboard(pasteboard, capture.saved_clipboard->items);
    result.outcome = outcome::kFailed;
    return result;
  }
  CommandContext context;
  context.focus = std::move(*focus);
  if (capture.saved_clipboard) context.clipboard = std::move(*capture.saved_clipboard);

  const OutcomeCode code =
      execute_command(services, capture.start_focus, std::move(capture.start_selection), parsed, context, utterance);

  if (!context.clipboard_holds_result && context.clipboard.state != textops::PasteboardRestore::State::None) {
    if (services.restore_later)
      services.restore_later(std::move(context.clipboard));
    else
      textops::restore_pasteboard_later(pasteboard, std::move(context.clipboard), 1s);
  }

  result.outcome = code;
  if (is_success_outcome(code)) {
    for (const auto& step : context.done) result.steps.push_back(describe_command_step(step));
    result.last_of = context.last_of;
    result.check_language = std::any_of(context.done.begin(), context.done.end(), is_check_translation);
    if (std::any_of(context.done.begin(), context.done.end(), is_format_command)) {
      result.undo_hint = services.ai.settings().command_undo_hints_formatting < 3;
      if (result.undo_hint && services.update_settings) {
        services.update_settings([](settings::AppSettings& s) {
          if (s.command_undo_hints_formatting > 2) return false;
          ++s.command_undo_hints_formatting;
          return true;
        });
      }
    }
  }
  if (code == outcome::kNotHeard) result.heard = heard_text(utterance);
  if (code == outcome::kTranslationNotReady) result.language = read_command_slot();
  result.format = std::move(context.format);
  result.formats = std::move(context.formats);

  if (is_success_outcome(code) && context.sent > 0)
    services.records.remember_insertion_target(InsertionTarget{std::move(context.taken_back),
                                                               services.records.now(), context.focus.app.pid,
                                                               context.sent});
  return result;
}

}  // namespace vireth::command
