// The AI command run: the local edit commands, a free-form instruction for the AI editor and the
// trailing text, applied for the caller to paste (see ai_command.h).
#include "assistant/command/ai_command.h"

#include "assistant/command/talk.h"

#include <algorithm>

#include "assistant/command/markup.h"
#include "core/logging/log.h"
#include "text/edit_order.h"
#include "text/html_transforms.h"
#include "text/talk/talk_parse.h"
#include "text/transform_prompt.h"
#include "text/utf8_chars.h"
#include "textops/format_actions.h"

namespace vireth::command {
namespace {

struct RunState {
  std::string text;
  std::optional<std::string> html;
  std::vector<text::EditStep> done;
  OutcomeCode local = outcome::kUnset;
  OutcomeCode ai = outcome::kUnset;
  bool formatting_lost = false;
  const AppFormatProfile* profile = nullptr;

  void fail_local(OutcomeCode code) {
    if (local == outcome::kUnset) local = code;
  }
  // The edited text as the target takes it.
  void take_reply(std::string_view reply, std::string_view instruction) {
    const std::string context = std::string(instruction) + "\n" + text;
    const textops::PastePayload payload = textops::escape_html_for_paste(
        static_cast<text::TextTarget>(profile->markup_style), profile->rich_paste != 0, reply, context);
    formatting_lost = formatting_lost || payload.names_formats;
    text = payload.plain;
    html = payload.html;
  }
};

void run_free_form(AiCommandServices& services, RunState& run, std::string_view instruction) {
  const text::EditStep command = text::InstructionStep{std::string(instruction), text::kRegisterOther};
  if (services.command_working) services.command_working(describe_command_step(command));
  auto fail = [&](OutcomeCode code) {
    run.ai = (code == outcome::kEditorNotSetUp || code == outcome::kEditorTooSlow || code == outcome::kNeedsEditorInline)
                 ? outcome::kNeedsEditorInline
                 : outcome::kUnsafeChange;
  };
  AiEditServices& edit = services.edit;
  if (auto language = not_ready_translation_target(instruction)) {
    hand_translation_to_ask(edit.open_ask_page, *language, run.text);
    return fail(outcome::kTranslationNotReady);
  }
  const auto editor = edit.prepare_editor();
  if (!editor) return fail(readiness_outcome(editor.error()));
  const bool american = wants_american(edit.settings(), edit.system_american);
  RewriteJob job;
  job.system_prompt = text::transform_system_prompt(american);
  job.context_length = query_context_length(editor->port, *edit.context_cache);
  const auto start = std::chrono::steady_clock::now();
  job.instruction = std::string(instruction);
  job.instruction_line = "Rewrite the text the way this asks, in the same language: \u201c" + job.instruction +
                         "\u201d. Apply it fully \u2014 change the tone, warmth and wording as far as it asks, so the "
                         "difference is clear \u2014 while keeping the meaning, who does what, and every fact.";
  job.text = run.text;
  job.editor = editor->request;
  job.prompt_kind = 4;
  job.limits.total = edit.request_limit;
  const auto rewritten = run_rewrite(job);
  if (!rewritten) return fail(rewritten.error());
  VIRETH_INFO(kAiLogTarget, "Command: free-form rewrite in {} ms ({} attempts)",
              std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count(),
              rewritten->attempt);
  const std::string result = apply_english_variety(rewritten->text, american);
  if (text::is_blank(result)) {
    run.ai = outcome::kUnsafeChange;
    return;
  }
  run.take_reply(result, instruction);
  run.done.push_back(command);
}

void run_edit_command(AiCommandServices& services, RunState& run, const text::EditStep& command) {
  if (const auto* step = std::get_if<text::InstructionStep>(&command)) {
    if (services.command_working) services.command_working(describe_command_step(command));
    const auto reply = request_ai_edit(services.edit, step->label, run.text, instruction_prompt_kind(*step));
    if (!reply) {
      const OutcomeCode c = reply.error();
      run.fail_local(c == outcome::kEditorNotSetUp || c == outcome::kEditorTooSlow ? outcome::kNeedsEditorInline : c);
      return;
    }
    run.take_reply(*reply, step->label);
    run.done.push_back(command);
    return;
  }
  if (const auto* edit = std::get_if<text::TextEdit>(&command)) {
    if (std::holds_alternative<text::SelectPhrase>(*edit) || std::holds_alternative<text::SelectLastSentence>(*edit))
      return;
    const auto applied = text::apply_edit(run.text, *edit);
    if (!applied) {
      run.fail_local(outcome::kPhraseNotFound);
      return;
    }
    if (const auto* phrase = std::get_if<text::FormatPhrase>(edit)) {
      const bool rich_paste = run.profile->markup_style == kMarkupRich && run.profile->rich_paste != 0;
      if (rich_paste && applied->html) {
        run.html = applied->html;
        run.done.push_back(command);
        return;
      }
      const std::u32string chars = text::to_scalars(run.text);
      const text::CharRange range = applied->changed_range.value_or(text::CharRange{0, 0});
      const std::u32string_view all(chars);
      const auto rendered = render_format_style(run.profile->markup_style, run.profile->rich_paste != 0,
                                                static_cast<std::uint8_t>(phrase->style),
                                                text::from_scalars(all.substr(range.start, range.end - range.start)),
                                                std::nullopt);
      if (!rendered || rendered->html || rich_paste) {
        run.fail_local(outcome::kNoFormattingInline);
        return;
      }
      run.text = text::from_scalars(all.substr(0, range.start)) + rendered->text + text::from_scalars(all.substr(range.end));
      run.html.reset();
      run.done.push_back(command);
      return;
    }
    run.text = applied->text;
    run.html.reset();
    run.done.push_back(command);
    return;
  }
  if (const auto* transform = std::get_if<text::TransformStep>(&command)) {
    const auto kind = static_cast<std::uint32_t>(transform->kind);
    if (run.html && kind <= 10)
      run.html = text::transform_html_text(kind, *run.html);
    else
      run.html.reset();
    const std::string before = run.text;
    run.text = text::apply_text_transform(transform->kind, run.text);
    if (transform->kind == text::TransformKind::Upper) remember_case_change(run.text, before);
    run.done.push_back(command);
    return;
  }
  const auto& format = std::get<text::FormatStep>(command);
  if (format.remove) {
    run.done.push_back(command);
    return;
  }
  auto rendered = render_format_style(run.profile->markup_style, run.profile->rich_paste != 0,
                                      static_cast<std::uint8_t>(format.style), run.text, run.html);
  if (!rendered) {
    run.fail_local(rendered.error());
    return;
  }
  run.text = std::move(rendered->text);
  run.html = std::move(rendered->html);
  run.done.push_back(command);
}

}  // namespace

std::uint8_t instruction_prompt_kind(const text::InstructionStep& step) { return std::min<std::uint8_t>(step.register_, 4); }

bool question_is_command(AiCommandServices& services, std::string_view text) {
  if (!text.ends_with('?')) return false;
  if (services.edit.settings().talk_question_hints > 2 || text::talk::parse_talk_request(text, text::talk::TalkParseOptions{}).kind != text::talk::TalkKind::ask)
    return false;
  if (services.update_settings) {
    services.update_settings([](settings::AppSettings& s) {
      if (s.talk_question_hints > 2) return false;
      ++s.talk_question_hints;
      return true;
    });
  }
  return true;
}

AiCommandRun run_ai_command(AiCommandServices& services, const CommandEditRequest& original) {
  CommandEditRequest request = original;
  if (request.instruction)
    if (auto words = format_word_commands(*request.instruction)) {
      request.instruction.reset();
      request.edit_commands.insert(request.edit_commands.end(), words->begin(), words->end());
    }

  RunState run;
  const auto front = services.edit.frontmost_app ? services.edit.frontmost_app() : std::nullopt;
  run.profile = front ? &app_format_shortcut(front->bundle_id, front->window_title, services.focused_url)
                      : format_profile_named("plain");
  run.text = std::string(text::trim_white_space(request.text));

  if (request.instruction && !text::is_blank(*request.instruction) && !run.text.empty())
    run_free_form(services, run, text::trim_white_space(*request.instruction));

  for (const text::EditStep& command : text::order_edit_commands(request.edit_commands))
    run_edit_command(services, run, command);

  AiCommandRun out;
  OutcomeCode code = run.done.empty() && run.local != outcome::kUnset ? run.local : outcome::kDone;
  if (run.ai == outcome::kUnset && run.formatting_lost && (!run.done.empty() || run.local == outcome::kUnset))
    run.ai = outcome::kNoFormattingInline;
  if (run.ai != outcome::kUnset) code = run.ai;
  out.result.outcome = code;
  const bool bare = run.ai != outcome::kUnset;

  if (request.heard && !text::is_blank(*request.heard) && code != outcome::kDone &&
      code != outcome::kNeedsEditorInline && code != outcome::kNoFormattingInline) {
    out.result = CommandResult{};
    out.result.outcome = outcome::kTypedNotApplied;
    out.result.heard = heard_text(*request.heard);
  }

  const std::string_view trailing = text::trim_white_space(request.trailing_text);
  if (!trailing.empty()) {
    if (run.text.empty())
      run.text = std::string(trailing);
    else
      run.text += (run.text.ends_with('\n') ? "" : " ") + std::string(trailing);
    if (run.html) *run.html += "<p>" + escape_html_lines(trailing) + "</p>";
  }

  if (!bare && out.result.outcome == outcome::kDone && !run.done.empty()) {
    out.result.inline_ = true;
    for (const auto& command : run.done) out.result.steps.push_back(describe_command_step(command));
    if (services.edit.settings().command_undo_hints_inline < 3) {
      if (services.update_settings) {
        services.update_settings([](settings::AppSettings& s) {
          if (s.command_undo_hints_inline > 2) return false;
          ++s.command_undo_hints_inline;
          return true;
        });
      }
      out.result.undo_hint = true;
    }
    out.result.check_language = std::any_of(run.done.begin(), run.done.end(), [](const text::EditStep& command) {
      const auto kind = text::edit_command_from_label(command);
      const auto* translate = std::get_if<text::KindTranslate>(&kind);
      return translate && is_check_language(translate->language);
    });
  }
  out.text = std::move(run.text);
  out.html = std::move(run.html);
  return out;
}

}  // namespace vireth::command
