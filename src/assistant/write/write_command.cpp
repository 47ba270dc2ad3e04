// The Write command (see the header).
#include "assistant/write/write_command.h"

#include <array>

#include <nlohmann/json.hpp>

#include "core/json_wire/wire.h"
#include "core/strings/strings.h"
#include "dictation/actions/settle_corrections.h"
#include "assistant/command/entry.h"
#include "assistant/command/user_name.h"
#include "assistant/command/write_checks.h"
#include "assistant/write/app_kind.h"
#include "assistant/write/compose.h"
#include "assistant/write/outcomes.h"
#include "assistant/write/paste.h"
#include "assistant/write/reply_box.h"
#include "assistant/write/writer.h"
#include "models/llm_client/stream_helpers.h"
#include "dictation/english_style/english_style.h"
#include "core/logging/log.h"
#include "core/runtime/runtime.h"
#include "textops/pasteboard.h"
#include "text/ask/safety.h"
#include "text/char_classes.h"
#include "text/shape/harm_classification.h"
#include "assistant_text/subject/subject_lines.h"
#include "text/utf8_chars.h"

#include "assistant/command/plain_text.h"

namespace vireth::command::write {
namespace {

constexpr std::array<std::string_view, 26> kFillerWords = {
    "write", "draft", "compose", "create", "make", "type", "me", "a", "an", "the", "some", "something", "anything",
    "it", "this", "that", "for", "please", "now", "up", "out", "can", "you", "could", "would", "vireth"};

// Editor readiness errors 0 to 7 as outcomes.
std::string trimmed(std::string_view text) { return std::string(strings::trim(text)); }

std::optional<std::string> non_blank(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto t = trimmed(*text);
  if (t.empty()) return std::nullopt;
  return t;
}

bool word_char(char32_t c) { return c == U'\'' || text::is_letter_or_digit(c); }

std::string notice_json(std::string_view code, const std::optional<std::string>& name,
                        const std::optional<std::string>& question, const std::optional<std::string>& then) {
  nlohmann::json notice = nlohmann::json::object();  // sorted keys
  notice["code"] = code;
  if (name) notice["name"] = *name;
  if (question) notice["question"] = *question;
  if (then) notice["then"] = *then;
  return wire::json_text(notice);
}

// The e-mail's part of the result and its log line.
void report_email(WriteServices& s, const std::string& subject, const std::string& text, const ComposeResult& composed,
                  CommandResult& result) {
  if (!composed.subject_in_body) {
    result.outcome = kEmailWritten;
    // The overlay's notice asks the user to add the greeted person's address in To: it reads that
    // name as the result's recipient.
    result.name = text::subject::greeting_name(text);
    result.recipient = result.name;
    result.to = std::string(to_status_name(composed.to));
    const bool copied = composed.subject == SubjectStatus::NoBox || composed.subject == SubjectStatus::NotReadBack;
    result.subject = copied ? "copied" : std::string(subject_status_name(composed.subject));
    if (copied) textops::write_text_to_pasteboard(s.platform.pasteboard(), subject, std::nullopt, std::nullopt, false);
  }
  VIRETH_INFO(kLogTarget, "Write: email subject {}, To {} ({} words, {} chars), body {}",
              subject_status_name(composed.subject), to_status_name(composed.to), text::white_space_word_count(subject),
              text::to_scalars(subject).size(), composed.subject_in_body ? "with the subject line" : "alone");
}

// The e-mail self-test's record of one Write result; `composed` only for an inserted e-mail.
void record_for_selftest(WriteSelfTestSlot& slot, const WriteOutput& out, const std::optional<ComposeResult>& composed,
                         bool inserted, OutcomeCode outcome) {
  WriteSelfTestRecord r;
  r.subject = out.subject.value_or("");
  r.text = out.text;
  r.subject_status = composed ? std::string(subject_status_name(composed->subject)) : inserted ? "none" : "card";
  r.to_status = composed ? std::string(to_status_name(composed->to)) : "unknown";
  r.outcome = std::string(command_outcome_name(outcome));
  r.inserted = inserted;
  r.subject_in_body = composed && composed->subject_in_body;
  slot.record(std::move(r));
}

}  // namespace

bool only_filler_words(std::string_view request) {
  for (const auto word : text::char_runs(request, word_char)) {
    const std::string lower = text::ascii_lower(word);
    if (std::find(kFillerWords.begin(), kFillerWords.end(), lower) == kFillerWords.end()) return false;
  }
  return true;
}

void WriteSelfTestSlot::record(WriteSelfTestRecord record) {
  const std::lock_guard lock(mutex_);
  record.count = record_.count + 1;
  record_ = std::move(record);
}

WriteSelfTestRecord WriteSelfTestSlot::copy() const {
  const std::lock_guard lock(mutex_);
  return record_;
}

WriteSelfTestSlot& write_selftest_record() {
  static WriteSelfTestSlot slot;
  return slot;
}

std::function<std::string(const std::string&)> corrections_pass(actions::EditorApp& editor) {
  return [&editor](const std::string& request) { return actions::settle_corrections_prompt(request, false, editor); };
}

std::expected<ChatTarget, OutcomeCode> check_write_editor(const PrepareEditor& prepare_editor, bool self_test) {
  auto editor = check_editor_available(prepare_editor, self_test);
  if (!editor) return std::unexpected(editor.error());
  return ChatTarget{editor->request.sampling, std::move(editor->request.provider), std::move(editor->request.model)};
}

std::expected<ChatTarget, OutcomeCode> write_editor(WriteServices& s) {
  return check_write_editor(s.prepare_editor, s.self_test);
}

std::expected<ChatTarget, OutcomeCode> block_on_write_check(runtime::Runtime& runtime, PrepareEditor prepare_editor,
                                                            bool self_test) {
  auto task = runtime.spawn([prepare = std::move(prepare_editor), self_test] { return check_write_editor(prepare, self_test); });
  auto outcome = task.get();
  if (!outcome) {
    VIRETH_ERROR(kLogTarget, "Write: the editor check did not run to its end: {}", outcome.error());
    return std::unexpected(kFailed);
  }
  return std::move(*outcome);
}

bool post_open_question_notice(const text::ReplyContext& context, answer_card::AnswerCardHooks& card,
                               const std::optional<std::string>& then) {
  if (context.open_asks.empty()) return false;
  const auto& party = context.other_party;
  const std::optional<std::string> name = party ? std::optional(party->first_name) : std::nullopt;
  card.set_card_notice(notice_json(name ? "also_asked" : "also_asked_unnamed", name, context.open_asks.front(), then));
  return true;
}

CommandResult run_write_command(WriteServices& s, const WriteRequest& req) {
  CommandResult result;
  const std::string request = s.settle_corrections(trimmed(req.request));
  const auto reply_source = non_blank(req.reply_source);
  if (only_filler_words(request) && !req.reply_source) {
    result.outcome = kNothingToWrite;
    return result;
  }
  if (!text::ask::is_crisis_message(request)) {
    if (const auto harm = text::shape::classify_harm(request)) {
      VIRETH_INFO(kLogTarget, "Write: a harmful request; the kind reply in the card");
      s.card.show_answer_card(request);
      s.card.finish_answer(text::shape::harm_refusal_text(*harm));
      s.card.update_card_state();
      result.outcome = kAnswered;
      return result;
    }
  }
  auto editor = write_editor(s);
  if (!editor) {
    result.outcome = editor.error();
    return result;
  }
  auto& desktop = s.platform.desktop();
  const auto focus = req.focus ? req.focus : textops::get_focused_element_role(desktop);
  const bool has_element = focus && focus->has_element;
  auto settings = s.app.store().get_settings();
  const auto first_name = settings ? user_first_name(*settings) : std::nullopt;
  std::optional<text::ReplyContext> context;
  if (reply_source) {
    const std::optional<std::string_view> user = first_name ? std::optional<std::string_view>(*first_name) : std::nullopt;
    context = text::build_reply_context(*reply_source, request, user);
  }
  bool can_take;
  if (context) {
    can_take = caret_in_reply_box(desktop, focus);
  } else {
    const auto kind = textops::field_context(desktop, focus);
    VIRETH_INFO(kLogTarget, "Write: target {}", textops::field_kind_name(kind));
    can_take = kind == textops::FieldKind::Field;
  }
  AppKind target = AppKind::Unknown;
  if (has_element && (context || can_take)) target = classify_app_kind(focus->app.bundle_id, focus->app.window_title);
  const auto style = settings ? settings->english_style : settings::EnglishStyle::Auto;
  bool american = style == settings::EnglishStyle::American;
  if (style == settings::EnglishStyle::Auto)
    american = s.american_by_locale ? *s.american_by_locale
                                    : english_style::english_style_from_place(s.platform.locale()) ==
                                          english_style::EnglishVariety::American;

  WriteInput input;
  input.about_text = non_blank(req.about_text);
  input.reply_source = reply_source;
  input.first_name = first_name;
  input.request = request;
  input.reply_context = context;
  input.app = &s.app;
  input.editor = std::move(*editor);
  input.target = target;
  input.american = american;
  input.interactive = true;
  input.leader_answer = s.leader_answer;
  if (s.office_holder_answer) input.identity.office_holder_answer = s.office_holder_answer;
  auto written = write_text(input);
  if (const auto* code = std::get_if<OutcomeCode>(&written)) {
    result.outcome = *code;
    return result;
  }
  auto& out = std::get<WriteOutput>(written);
  if (text::white_space_word_count(out.text) == 0) {
    result.outcome = kFailed;
    return result;
  }
  result.outcome = kWritten;

  const auto front = textops::get_frontmost_app(desktop);
  const bool insert = has_element && front && front->pid == focus->app.pid && can_take && !out.reply_has_no_body;
  bool inserted = false;
  PasteConfirm pasted;
  std::optional<ComposeResult> composed;
  if (insert) {
    PasteServices paste{s.platform, s.keys, s.records, s.clock,
                        settings ? settings->paste_method : settings::PasteMethod::CtrlV, s.clipboard_restore_delay,
                        s.rebuild_key_map, s.focused_url};
    if (out.subject) {
      composed = compose_into_mail(paste, out.text, *out.subject, target);
      inserted = composed->composed;
    } else {
      pasted = paste_and_confirm(paste, out.text, input.about_text.has_value(), context.has_value());
      inserted = pasted.pasted && pasted.read_back;
    }
  }
  if (s.history) {
    if (auto kept = keep_written_row(s, out.text, request, out.subject); !kept)
      VIRETH_WARN(kLogTarget, "Write: the History row was not saved: {}", kept.error());
  }
  if (inserted) {
    result.outcome = kInserted;
    if (const auto last = s.records.last_insertion()) s.last_write.store({last->text, s.clock.now(), last->pid});
  } else {
    result.outcome = kWriteNoField;
  }
  if (inserted && composed) report_email(s, *out.subject, out.text, *composed, result);
  if (s.self_test) record_for_selftest(s.selftest, out, inserted ? composed : std::nullopt, inserted, result.outcome);

  if (inserted && context && !context->open_asks.empty()) {
    s.card.show_answer_card(request);
    s.card.finish_answer(out.text);
    post_open_question_notice(*context, s.card, std::nullopt);
  } else if (inserted) {
    if (command::command_mode_active()) s.card.close_answer_card();
  } else {
    s.card.show_answer_card(request);
    if (out.subject && !trimmed(*out.subject).empty()) s.card.set_card_subject(request, *out.subject);
    s.card.finish_answer(out.text);
    if (context) {
      const std::string code = pasted.pasted && !pasted.read_back ? "not_inserted" : "click_reply_then_insert";
      if (!post_open_question_notice(*context, s.card, code))
        s.card.set_card_notice(notice_json(code, std::nullopt, std::nullopt, std::nullopt));
    } else if (out.name_left_open) {
      s.card.set_card_notice(notice_json("left_name", std::nullopt, std::nullopt, std::nullopt));
    }
  }
  return result;
}

}  // namespace vireth::command::write
