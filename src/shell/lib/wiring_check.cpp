// The wiring records' field lists and the report (see wiring_check.h).
#include "shell/lib/wiring_check.h"

#include <fmt/format.h>

namespace vireth::shell {

void fields_of(const answer_card::AnswerCardHooks& r, FieldList& f) {
  f("show_answer_card", r.show_answer_card)("finish_answer", r.finish_answer)("set_card_subject", r.set_card_subject)(
      "set_card_notice", r.set_card_notice)("update_card_state", r.update_card_state)("close_answer_card", r.close_answer_card);
}

void fields_of(const actions::BusyOverlayHooks& r, FieldList& f) { f("show", r.show)("hide", r.hide); }

void fields_of(const voice::ReadAloudOverlayHooks& r, FieldList& f) { f("show", r.show)("hide", r.hide); }

void fields_of(const voice::ReadAloudServices& r, FieldList& f) {
  f("resource_folder", r.resource_folder)("register_cancel_shortcut", r.register_cancel_shortcut)(
      "unregister_cancel_shortcut", r.unregister_cancel_shortcut)("answer_card_active", r.answer_card_active)(
      "answer_card_minimised", r.answer_card_minimised)("ai_request_in_flight", r.ai_request_in_flight)(
      "page_reading", r.page_reading)("clock", r.clock);
}

void fields_of(const quit::QuitServices& r, FieldList& f) {
  f("stopping", r.stopping)("before_recording", r.before_recording)("recording", r.recording)(
      "abort_speed_selftest", r.abort_speed_selftest)("transcription", r.transcription)("ai_editor", r.ai_editor)(
      "unload_model", r.unload_model);
}

void fields_of(const coordinator::CoordinatorServices& r, FieldList& f) {
  f("find_action", r.find_action)("is_recording", r.is_recording)("reading_aloud", r.reading_aloud)(
      "stop_reading_aloud", r.stop_reading_aloud)("page_read_waiting", r.page_read_waiting)(
      "finish_page_read", r.finish_page_read)("reset_tray_and_overlay", r.reset_tray_and_overlay)("clock", r.clock)(
      "finish_slot", r.finish_slot)("on_handled", r.on_handled);
}

void fields_of(const auto_update::UpdateServices& r, FieldList& f) {
  f("store", r.store)("data_dir", r.data_dir)("shared", r.shared)("events", r.events)("clock", r.clock)(
      "wall_now", r.wall_now)("clock_poll", r.clock_poll)("build_updater", r.build_updater)(
      "bundle_replaceable", r.bundle_replaceable)("is_recording", r.is_recording)(
      "model_download_running", r.model_download_running)("dictation_activity", r.dictation_activity)(
      "main_window_visible", r.main_window_visible)("main_window_in_front", r.main_window_in_front)(
      "quitting", r.quitting)("restart", r.restart);
}

void fields_of(const auto_update::WarmUpServices& r, FieldList& f) {
  f("shared", r.shared)("events", r.events)("clock", r.clock)("model_loaded", r.model_loaded)(
      "editor_server_not_ready", r.editor_server_not_ready);
}

void fields_of(const transcription::StoredRecordingServices& r, FieldList& f) {
  f("runtime", r.runtime)("post_processing", r.post_processing)("pasteboard", r.pasteboard)(
      "report_failure", r.report_failure);
}

void fields_of(const learn::LearnSessionServices& r, FieldList& f) {
  f("desktop", r.desktop)("clock", r.clock)("settings", r.settings)("watcher", r.watcher)("docs", r.docs)("host", r.host);
}

void fields_of(const command::DesktopCommandParts& r, FieldList& f) {
  f("app", r.app)("platform", r.platform)("keys", r.keys)("history", r.history)("data_dir", r.data_dir)(
      "prepare_editor", r.prepare_editor)("editor", r.editor)("self_test", r.self_test)("clock", r.clock)(
      "main_thread", r.main_thread)("records", r.records)("mark_dictation_scratched", r.mark_dictation_scratched)(
      "command_working", r.command_working)("register_cancel_shortcut", r.register_cancel_shortcut)(
      "unregister_cancel_shortcut", r.unregister_cancel_shortcut)("main_window", r.main_window)(
      "learn_proof_state", r.learn_proof_state)("knowledge", r.knowledge);
}

void fields_of(const command::AiEditServices& r, FieldList& f) {
  f("settings", r.settings)("prepare_editor", r.prepare_editor)("frontmost_app", r.frontmost_app)(
      "open_ask_page", r.open_ask_page)("system_american", r.system_american)("context_cache", r.context_cache)(
      "request_limit", r.request_limit);
}

void fields_of(const command::RunnerServices& r, FieldList& f) {
  f("platform", r.platform)("keys", r.keys)("records", r.records)("ai", r.ai)("steps", r.steps)(
      "update_settings", r.update_settings)("rebuild_key_map", r.rebuild_key_map)(
      "mark_dictation_scratched", r.mark_dictation_scratched)("focused_url", r.focused_url)(
      "restore_later", r.restore_later)("command_working", r.command_working)("learn_proof_state", r.learn_proof_state)(
      "update_history", r.update_history);
}

void fields_of(const command::AiCommandServices& r, FieldList& f) {
  f("edit", r.edit)("update_settings", r.update_settings)("command_working", r.command_working)(
      "focused_url", r.focused_url);
}

void fields_of(const command::write::WriteServices& r, FieldList& f) {
  f("app", r.app)("platform", r.platform)("keys", r.keys)("records", r.records)("clock", r.clock)(
      "last_write", r.last_write)("history", r.history)("card", r.card)("written_entry", r.written_entry)(
      "prepare_editor", r.prepare_editor)("settle_corrections", r.settle_corrections)(
      "clipboard_restore_delay", r.clipboard_restore_delay)("rebuild_key_map", r.rebuild_key_map)(
      "focused_url", r.focused_url)("self_test", r.self_test)("selftest", r.selftest)(
      "american_by_locale", r.american_by_locale)("leader_answer", r.leader_answer)(
      "office_holder_answer", r.office_holder_answer);
}

void fields_of(const command::write::PasteServices& r, FieldList& f) {
  f("platform", r.platform)("keys", r.keys)("records", r.records)("clock", r.clock)("paste_method", r.paste_method)(
      "restore_delay", r.restore_delay)("rebuild_key_map", r.rebuild_key_map)("focused_url", r.focused_url);
}

void fields_of(const command::write::UndoServices& r, FieldList& f) {
  f("desktop", r.desktop)("records", r.records)("keys", r.keys)("clock", r.clock)("slot", r.slot);
}

void fields_of(const command::ask::AskServices& r, FieldList& f) {
  f("app", r.app)("settle_corrections", r.settle_corrections)("prepare_editor", r.prepare_editor)(
      "unix_seconds", r.unix_seconds)("local_offset_minutes", r.local_offset_minutes)("stages", r.stages);
}

void fields_of(const command::ask::AskStages& r, FieldList& f) {
  f("strip_ai_lines", r.strip_ai_lines)("asks_who_you_are_again", r.asks_who_you_are_again)(
      "identity_answer", r.identity_answer)("reply_option_number", r.reply_option_number)(
      "rewrite_reply_option", r.rewrite_reply_option)("write_reply_options", r.write_reply_options)(
      "capability_answer", r.capability_answer)("help_answer", r.help_answer)(
      "unknown_help_answer", r.unknown_help_answer)("verified_fact", r.verified_fact)(
      "unreadable_language", r.unreadable_language)("pushback_fact", r.pushback_fact)(
      "pushback_decided", r.pushback_decided)("dated_fact", r.dated_fact)("established_answer", r.established_answer)(
      "library_answer", r.library_answer)("web_search_query", r.web_search_query)(
      "prepare_knowledge", r.prepare_knowledge)("classify_kind", r.classify_kind)("follow_up_kind", r.follow_up_kind)(
      "kind_tests", r.kind_tests)("expert_field", r.expert_field)("lookup_meaning", r.lookup_meaning)(
      "meaning_answer", r.meaning_answer)("model_answer", r.model_answer)("compose_answer", r.compose_answer);
}

void fields_of(const command::ask::KindTests& r, FieldList& f) {
  f("asks_for_a_pick", r.asks_for_a_pick)("is_fact_question", r.is_fact_question);
}

void fields_of(const command::CommandServices& r, FieldList& f) {
  f("app", r.app)("records", r.records)("clock", r.clock)("unix_seconds", r.unix_seconds)("desktop", r.desktop)(
      "pasteboard", r.pasteboard)("data_dir", r.data_dir)("main_window", r.main_window)(
      "register_cancel_shortcut", r.register_cancel_shortcut)("unregister_cancel_shortcut", r.unregister_cancel_shortcut)(
      "run_command_plan", r.run_command_plan)("run_ai_command", r.run_ai_command)(
      "run_write_command", r.run_write_command)("run_ask_command", r.run_ask_command)(
      "paste_with_readback", r.paste_with_readback)("read_screen", r.read_screen)("start_read_aloud", r.start_read_aloud);
}

void fields_of(const screen::ScreenServices& r, FieldList& f) {
  f("app", r.app)("platform", r.platform)("command_working", r.command_working)("write_clipboard", r.write_clipboard)(
      "ask", r.ask)("run_write", r.run_write)("ai_edit", r.ai_edit)("save_screen_answer", r.save_screen_answer)(
      "spawn_blocking", r.spawn_blocking)("user_first_name", r.user_first_name);
}

RecordReport& WiringCheck::open(std::string_view name, std::size_t fields) {
  auto& report = *reports_.emplace_back(std::make_unique<RecordReport>());
  report.record = std::string(name);
  report.fields = fields;
  return report;
}

std::vector<std::string> WiringCheck::lines() const {
  std::vector<std::string> out;
  for (const auto& r : reports_) {
    out.push_back(fmt::format("wiring record {} {} {}", r->record, r->fields, r->named.size()));
    for (const auto& name : r->named) out.push_back(fmt::format("wiring named {}.{}", r->record, name));
    for (const auto& name : r->empty) out.push_back(fmt::format("wiring empty {}.{}", r->record, name));
  }
  for (const auto& name : missing_) out.push_back(fmt::format("wiring missing {}", name));
  out.push_back(fmt::format("wiring end {}", reports_.size()));
  return out;
}

}  // namespace vireth::shell
