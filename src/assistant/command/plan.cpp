// Plan execution: the edit commands on a private copy, one paste back, then the phrase selected
// and the formatting keys sent (see plan.h).
#include "assistant/command/plan.h"

#include <algorithm>
#include <thread>

#include "assistant/command/ai_command.h"
#include "assistant/command/edit_steps.h"
#include "assistant/command/markup.h"
#include "assistant/command/paste_steps.h"
#include "core/logging/log.h"
#include "text/answer_checks.h"
#include "text/edit_command.h"
#include "text/edit_order.h"
#include "text/fold.h"
#include "text/format_marks.h"
#include "text/html_transforms.h"
#include "text/markdown.h"
#include "text/text_edges.h"
#include "text/utf8_chars.h"
#include "textops/format_actions.h"
#include "textops/key_chords.h"

namespace vireth::command {
namespace {

using namespace std::chrono_literals;
constexpr std::string_view kLogTarget = "vireth_app_lib::command";
constexpr std::size_t kMaxSelectionKeys = 2000;

struct PlanState {
  std::string text;
  std::optional<std::string> html;
  bool changed = false;
  std::vector<FormatKeyStep> format_steps;
  std::optional<text::CharRange> span;
  OutcomeCode so_far = outcome::kDone;
  bool selected = false;
  bool rich_only = false;
};

OutcomeCode style_outcome(text::FormatStyle style) {
  switch (style) {
    case text::FormatStyle::Bold: return 5;
    case text::FormatStyle::Italic: return 6;
    case text::FormatStyle::Underline: return 7;
    case text::FormatStyle::Strikethrough: return 8;
    case text::FormatStyle::Heading:
    case text::FormatStyle::Subheading: return 9;
    case text::FormatStyle::Bullets: return 10;
    case text::FormatStyle::Numbering: return 11;
    case text::FormatStyle::ClearFormatting: return outcome::kDone;
  }
  return outcome::kDone;
}

// Chat and Markdown markers of bold, italic and strikethrough; none for other styles.
std::optional<std::string_view> style_marker(std::uint8_t markup_style, text::FormatStyle style) {
  if (markup_style == kMarkupChat) {
    if (style == text::FormatStyle::Bold) return "*";
    if (style == text::FormatStyle::Italic) return "_";
    if (style == text::FormatStyle::Strikethrough) return "~";
  }
  if (markup_style == kMarkupMarkdown) {
    if (style == text::FormatStyle::Bold) return "**";
    if (style == text::FormatStyle::Italic) return "*";
    if (style == text::FormatStyle::Strikethrough) return "~~";
  }
  return std::nullopt;
}

std::string words_joined(std::string_view s) {
  std::string out;
  std::size_t i = 0;
  const std::string t(text::trim_white_space(s));
  bool space = false;
  for (; i < t.size();) {
    const text::DecodedChar d = text::decode_char(t, i);
    if (text::is_white_space(d.ch)) {
      space = true;
    } else {
      if (space) out += ' ';
      space = false;
      out.append(t, i, d.len);
    }
    i += d.len;
  }
  return out;
}

std::string chars_of(std::string_view s, std::size_t start, std::size_t end) {
  const std::u32string chars = text::to_scalars(s);
  end = std::min(end, chars.size());
  start = std::min(start, end);
  return text::from_scalars(std::u32string_view(chars).substr(start, end - start));
}

bool with_keys(textops::KeySimulatorSlot& slot, const std::function<textops::ChordResult(platform::Keyboard&)>& keys) {
  std::lock_guard lock(slot.mutex);
  if (!slot.keyboard) return false;
  textops::note_last_paste_instant();
  return static_cast<bool>(keys(*slot.keyboard));
}

// Selects the span with Right, Left per tail character and Shift+Left per span character, then
// reads the selection back.
OutcomeCode select_span(RunnerServices& services, CommandContext& context, const std::string& base,
                        text::CharRange span) {
  const std::size_t total = text::char_count(base);
  const auto right = textops::key_chord_steps("Right");
  const auto left = textops::key_chord_steps("Left");
  const auto shift_left = textops::key_chord_steps("Shift+Left");
  if (span.start >= span.end || span.end > total || !right || !left || !shift_left) return outcome::kFailed;
  const std::size_t tail = total - span.end;
  const std::size_t width = span.end - span.start;
  if (tail + width > kMaxSelectionKeys) return outcome::kFailed;
  const bool pressed = with_keys(services.keys, [&](platform::Keyboard& k) -> textops::ChordResult {
    if (auto r = textops::send_key_chord(k, *right); !r) return r;
    if (auto r = textops::send_chord_steps(k, *left, static_cast<std::uint32_t>(tail)); !r) return r;
    return textops::send_chord_steps(k, *shift_left, static_cast<std::uint32_t>(width));
  });
  if (!pressed) return outcome::kFailed;
  std::this_thread::sleep_for(40ms);
  const SelectionOutcome read = services.steps.read_selection(context, std::nullopt, false);
  const std::string wanted = text::fold_accents_and_quotes(chars_of(base, span.start, span.end));
  if (read.kind == SelectionOutcome::Kind::Selected && text::fold_accents_and_quotes(read.text) == wanted)
    return outcome::kDone;
  with_keys(services.keys, [&](platform::Keyboard& k) { return textops::send_key_chord(k, *right); });
  return outcome::kFailed;
}

// The History entry of an edited dictation shows the edit.
void note_voice_edit_in_history(RunnerServices& services, std::int64_t dictation_id, std::string_view new_text) {
  if (!services.learn_proof_state || !services.update_history) return;
  const auto entry = services.learn_proof_state(dictation_id);
  if (!entry) return;
  if (const auto stored = services.update_history(*entry, text::trim_white_space(new_text)); !stored)
    VIRETH_WARN("vireth_app_lib::command::exec", "Command: could not update the History entry: {}", stored.error());
}

// How a step of an edit ends: an outcome ends the edit there; none goes on.
using StepEnd = std::optional<OutcomeCode>;

// An instruction for the AI editor: its reply becomes the text, or only the styles it asks for
// when it keeps the words and the field takes chords.
StepEnd apply_instruction_step(RunnerServices& services, CommandContext& context, const AppFormatProfile& profile,
                               const text::EditStep& command, const text::InstructionStep& step, PlanState& run) {
  const auto start = std::chrono::steady_clock::now();
  const auto reply = request_ai_edit(services.ai, step.label, run.text, instruction_prompt_kind(step));
  if (!reply) return reply.error();
  VIRETH_DEBUG(kLogTarget, "Command step: {} in {} ms", "ai",
               std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  if (profile.markup_style != kMarkupChat && profile.markup_style != kMarkupMarkdown) {
    const auto kinds = text::used_format_kinds(*reply, run.text);
    if (!kinds.empty() && words_joined(text::strip_format_marks(*reply, run.text)) == words_joined(run.text)) {
      // The reply only asks for formatting: the styles become chords, the text stays.
      for (text::FormatKind kind : kinds) {
        const auto style = static_cast<text::FormatStyle>(kind);
        const auto& chord = profile.chord(style);
        if (!chord) return outcome::kNoFormatting;
        run.format_steps.push_back({false, style, std::string(*chord)});
        context.done.push_back(text::FormatStep{false, style});
        run.so_far = style_outcome(style);
      }
      return std::nullopt;
    }
  }
  if (!text::answer_keeps_content(run.text, text::markdown_to_html(*reply), step.label)) return outcome::kUnsafeChange;
  const textops::PastePayload payload = textops::escape_html_for_paste(
      static_cast<text::TextTarget>(profile.markup_style), profile.rich_paste != 0, *reply, step.label + "\n" + run.text);
  run.rich_only = run.rich_only || payload.names_formats;
  const bool free_form = std::holds_alternative<text::KindUnlisted>(text::edit_command_from_label(command));
  if (free_form && !payload.html && words_joined(payload.plain) == words_joined(run.text)) return outcome::kNotHeard;
  run.text = payload.plain;
  run.html = payload.html;
  run.changed = true;
  return std::nullopt;
}

// A phrase to format: markers in chat and Markdown fields, the rich text or a chord over the
// phrase in rich fields.
StepEnd format_phrase(const AppFormatProfile& profile, const text::FormatPhrase& phrase, const text::EditOutcome& applied,
                      PlanState& run) {
  const text::CharRange range = applied.changed_range.value_or(text::CharRange{});
  if (profile.markup_style == kMarkupChat || profile.markup_style == kMarkupMarkdown) {
    const auto marker = style_marker(profile.markup_style, phrase.style);
    if (!marker) return outcome::kNoFormatting;
    const std::string m(*marker);
    run.text = chars_of(run.text, 0, range.start) + m + chars_of(run.text, range.start, range.end) + m +
               chars_of(run.text, range.end, std::string::npos);
    run.html.reset();
    run.changed = true;
  } else if (profile.markup_style == kMarkupRich) {
    if (profile.rich_paste != 0 && applied.html) {
      run.text = applied.text;
      run.html = applied.html;
      run.changed = true;
    } else if (const auto& chord = profile.chord(phrase.style)) {
      run.span = range;
      run.format_steps.push_back({phrase.remove, phrase.style, std::string(*chord)});
    } else {
      return outcome::kNoFormatting;
    }
  } else {
    return outcome::kNoFormatting;
  }
  return std::nullopt;
}

// An edit of the text itself: a selection keeps its span, a phrase to format is formatted, any
// other edit changes the text.
StepEnd apply_text_edit(const AppFormatProfile& profile, const text::TextEdit& edit, PlanState& run) {
  const auto applied = text::apply_edit(run.text, edit);
  if (!applied) return run.text.empty() ? outcome::kEmpty : outcome::kPhraseNotFound;
  if (std::holds_alternative<text::SelectPhrase>(edit) || std::holds_alternative<text::SelectLastSentence>(edit)) {
    run.span = applied->selection;
  } else if (const auto* phrase = std::get_if<text::FormatPhrase>(&edit)) {
    return format_phrase(profile, *phrase, *applied, run);
  } else {
    run.text = applied->text;
    run.html.reset();
    run.changed = true;
  }
  return std::nullopt;
}

// A style for the whole text: the field's chord, or a transform or chat markers in its place.
StepEnd apply_format_step(const AppFormatProfile& profile, const text::FormatStep& format, PlanState& run) {
  run.so_far = style_outcome(format.style);
  const ChordChoice choice = format_chord_for_style(profile, format.remove, static_cast<std::uint8_t>(format.style));
  if (const auto* shortcut = std::get_if<std::string>(&choice)) {
    run.format_steps.push_back({format.remove, format.style, *shortcut});
  } else if (const auto* transform = std::get_if<TransformInstead>(&choice)) {
    run.text = text::apply_text_transform(transform->kind, run.text);
    run.html.reset();
    run.changed = true;
  } else if (std::holds_alternative<MarkupInstead>(choice)) {
    const auto marker = style_marker(kMarkupChat, format.style);
    if (!marker) return outcome::kNoFormatting;
    run.text = std::string(*marker) + run.text + std::string(*marker);
    run.changed = true;
  } else {
    return std::get<OutcomeCode>(choice);
  }
  return std::nullopt;
}

// A change of letters; "uncaps" right after a change to capitals gives back the text before it.
void apply_transform_step(const text::TransformStep& transform, PlanState& run) {
  const auto kind = static_cast<std::uint32_t>(transform.kind);
  const auto memory = last_case_change();
  const std::string before = run.text;
  if (transform.kind == text::TransformKind::Uncaps && memory && memory->after == text::trim_white_space(run.text)) {
    run.text = memory->before;
    if (run.html) run.html = text::apply_letter_case(*run.html, memory->before, true);
  } else {
    run.text = text::apply_text_transform(transform.kind, run.text);
    if (run.html && kind <= 10) run.html = text::transform_html_text(kind, *run.html);
    else if (run.html) run.html.reset();
  }
  if (transform.kind == text::TransformKind::Upper) remember_case_change(run.text, before);
  run.changed = true;
}

// One step of the edit, by its kind.
StepEnd apply_edit_step(RunnerServices& services, CommandContext& context, const AppFormatProfile& profile,
                        const text::EditStep& command, PlanState& run) {
  if (const auto* step = std::get_if<text::InstructionStep>(&command))
    return apply_instruction_step(services, context, profile, command, *step, run);
  if (const auto* edit = std::get_if<text::TextEdit>(&command)) return apply_text_edit(profile, *edit, run);
  if (const auto* format = std::get_if<text::FormatStep>(&command)) return apply_format_step(profile, *format, run);
  apply_transform_step(std::get<text::TransformStep>(command), run);
  return std::nullopt;
}

// Puts the changed text in place of the source: pasted over the selection or the last
// insertion, or left on the clipboard when the field cannot take it.
StepEnd paste_changed_text(RunnerServices& services, CommandContext& context, const std::string& source_text,
                           const LastInsertion* insertion, bool clipboard_paste, PlanState& run) {
  auto to_clipboard = [&] {
    textops::write_text_to_pasteboard(services.platform.pasteboard(), text::trim_white_space(run.text), std::nullopt,
                                      std::nullopt, false);
    context.clipboard_holds_result = true;
    return outcome::kResultOnClipboard;
  };
  if (!services.steps.focus_unchanged(context) || !clipboard_paste) return to_clipboard();
  const text::TextEdges edges = text::edge_trim(source_text);
  const std::string new_text = text::concat_three(edges.leading, run.text, edges.trailing);
  if (!run.selected && !services.steps.reselect_last_insertion(context)) {
    if (insertion && insertion->by_command) return to_clipboard();
    if (!services.steps.undo_last_insertion(context)) return outcome::kFailed;
    // The insertion is out of the field now: a paste that fails must leave the edit on the clipboard.
    const auto pasted = services.steps.paste_and_reselect(context, new_text, run.html);
    if (!pasted) {
      to_clipboard();
      return outcome::kFailed;
    }
  } else if (!services.steps.paste_and_reselect(context, new_text, run.html)) {
    return outcome::kFailed;
  }
  ++context.sent;
  if (run.rich_only && run.format_steps.empty() && !run.span) return outcome::kNoFormattingInline;
  if (insertion && insertion->dictation_id) note_voice_edit_in_history(services, *insertion->dictation_id, new_text);
  const auto last = services.records.last_insertion();
  run.selected = last && last->reselected;
  if (!run.format_steps.empty() && !run.selected && !run.span) return outcome::kDone;
  return std::nullopt;
}

// Selects the span the edit keeps, in the pasted text when it changed; the edit ends there
// unless format chords are still to press over it.
StepEnd select_kept_span(RunnerServices& services, CommandContext& context, const std::string& source_text,
                         PlanState& run) {
  const auto last = services.records.last_insertion();
  const std::string base = run.changed && last ? last->text : source_text;
  text::CharRange span = *run.span;
  if (!run.changed) {
    const std::size_t lead = text::char_count(text::edge_trim(source_text).leading);
    span.start += lead;
    span.end += lead;
  }
  if (const OutcomeCode selected = select_span(services, context, base, span); selected != outcome::kDone)
    return selected;
  if (run.format_steps.empty()) return outcome::kDone;
  run.selected = true;
  return std::nullopt;
}

// Presses the format chords over the selection (reselecting the last insertion first when
// nothing is selected).
StepEnd press_format_chords(RunnerServices& services, CommandContext& context, PlanState& run) {
  if (!run.selected && !services.steps.reselect_last_insertion(context)) return outcome::kHighlightFirst;
  if (!services.steps.focus_unchanged(context) || !services.steps.selection_present(context)) return outcome::kFailed;
  const FormatStepsResult applied = services.steps.apply_format_steps(context, run.format_steps);
  context.sent += static_cast<std::uint32_t>(run.format_steps.size());
  if (applied.kind == FormatStepsResult::Kind::ShortcutFailed) return outcome::kFailed;
  if (applied.kind == FormatStepsResult::Kind::NotApplied) {
    const FormatKeyStep step = applied.not_applied.value_or(FormatKeyStep{});
    context.format = std::string(format_style_word(step.style));
    return step.remove ? outcome::kFormatNotRemoved : outcome::kFormatNotApplied;
  }
  const bool all_removals = std::all_of(context.done.begin(), context.done.end(), [&](const text::EditStep& step) {
    const auto* format = std::get_if<text::FormatStep>(&step);
    return format && format->remove && static_cast<std::uint8_t>(format->style) <= 3 &&
           std::find(applied.removed.begin(), applied.removed.end(), format->style) != applied.removed.end();
  });
  if (all_removals && !context.done.empty()) {
    context.format = std::string(format_style_word(std::get<text::FormatStep>(context.done.front()).style));
    return outcome::kFormatRemoved;
  }
  return std::nullopt;
}

}  // namespace

OutcomeCode execute_edit_commands(RunnerServices& services, CommandContext& context, const ExecutionSource& source,
                                  const std::vector<text::EditStep>& commands) {
  const settings::AppSettings settings = services.ai.settings();
  const bool clipboard_paste = !paste_without_clipboard(settings);
  const bool needs_keys = std::any_of(commands.begin(), commands.end(), [](const text::EditStep& step) {
    if (std::holds_alternative<text::FormatStep>(step)) return true;
    const auto* edit = std::get_if<text::TextEdit>(&step);
    return edit && (std::holds_alternative<text::SelectPhrase>(*edit) ||
                    std::holds_alternative<text::SelectLastSentence>(*edit));
  });
  if (!clipboard_paste && needs_keys) return outcome::kFailed;
  const AppFormatProfile& profile =
      app_format_shortcut(context.focus.app.bundle_id, context.focus.app.window_title, services.focused_url);
  const std::vector<text::EditStep> ordered = text::order_edit_commands(commands);

  const auto* selection = std::get_if<SelectionSource>(&source);
  const auto* insertion = std::get_if<LastInsertion>(&source);
  if (selection) services.steps.unlearn_last_dictation(context.focus.app.pid, selection->text);
  if (insertion && insertion->dictation_id && services.mark_dictation_scratched)
    services.mark_dictation_scratched(*insertion->dictation_id, false);
  const std::string& source_text = selection ? selection->text : insertion->text;

  PlanState run;
  run.text = std::string(text::edge_trim(source_text).core);
  if (selection) run.html = selection->html;
  run.selected = selection != nullptr;

  for (const text::EditStep& command : ordered) {
    const bool quiet = std::holds_alternative<text::FormatStep>(command) ||
                       std::holds_alternative<text::TransformStep>(command);
    if (!quiet && services.command_working) services.command_working(describe_command_step(command));
    if (const StepEnd ended = apply_edit_step(services, context, profile, command, run)) return *ended;
    context.done.push_back(command);
  }

  const auto* only_format = context.done.size() == 1 ? std::get_if<text::FormatStep>(&context.done.front()) : nullptr;
  if (context.done.size() > 1 || !only_format || only_format->remove) run.so_far = outcome::kDone;

  if (run.changed) {
    if (const StepEnd ended = paste_changed_text(services, context, source_text, insertion, clipboard_paste, run))
      return *ended;
  }
  if (run.span) {
    if (const StepEnd ended = select_kept_span(services, context, source_text, run)) return *ended;
  }
  if (!run.format_steps.empty()) {
    if (const StepEnd ended = press_format_chords(services, context, run)) return *ended;
  }
  return run.so_far;
}

}  // namespace vireth::command
