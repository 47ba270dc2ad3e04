// The wiring records' field lists and the report (see wiring_check.h).
#include "shell/program/wiring_check.h"

#include <fmt/format.h>

namespace vireth::shell {

// `fields_of` for a record from the names of its fields, in their order: each name is the
// field's own, so that a list cannot name a field other than the one it reads. The expansion is
// rescanned at least 81 times, a field a scan (a longer record does not compile).
#define VIRETH_WIRING_PARENS ()
#define VIRETH_WIRING_EXPAND(...) VIRETH_WIRING_EXPAND4(VIRETH_WIRING_EXPAND4(VIRETH_WIRING_EXPAND4(__VA_ARGS__)))
#define VIRETH_WIRING_EXPAND4(...) VIRETH_WIRING_EXPAND3(VIRETH_WIRING_EXPAND3(VIRETH_WIRING_EXPAND3(__VA_ARGS__)))
#define VIRETH_WIRING_EXPAND3(...) VIRETH_WIRING_EXPAND2(VIRETH_WIRING_EXPAND2(VIRETH_WIRING_EXPAND2(__VA_ARGS__)))
#define VIRETH_WIRING_EXPAND2(...) VIRETH_WIRING_EXPAND1(VIRETH_WIRING_EXPAND1(VIRETH_WIRING_EXPAND1(__VA_ARGS__)))
#define VIRETH_WIRING_EXPAND1(...) __VA_ARGS__
#define VIRETH_WIRING_EACH(field, ...) (#field, r.field) __VA_OPT__(VIRETH_WIRING_AGAIN VIRETH_WIRING_PARENS(__VA_ARGS__))
#define VIRETH_WIRING_AGAIN() VIRETH_WIRING_EACH
#define VIRETH_RECORD_FIELDS(Record, ...) \
  void fields_of(const Record& r, FieldList& f) { f VIRETH_WIRING_EXPAND(VIRETH_WIRING_EACH(__VA_ARGS__)); }

VIRETH_RECORD_FIELDS(answer_card::AnswerCardHooks, show_answer_card, finish_answer, set_card_subject, set_card_notice,
    update_card_state, close_answer_card)
VIRETH_RECORD_FIELDS(actions::BusyOverlayHooks, show, hide)
VIRETH_RECORD_FIELDS(voice::ReadAloudOverlayHooks, show, hide)
VIRETH_RECORD_FIELDS(voice::ReadAloudServices, resource_folder, register_cancel_shortcut, unregister_cancel_shortcut,
    answer_card_active, answer_card_minimised, ai_request_in_flight, page_reading, clock)
VIRETH_RECORD_FIELDS(quit::QuitServices, stopping, before_recording, recording, abort_speed_selftest, transcription,
    ai_editor, unload_model)
VIRETH_RECORD_FIELDS(coordinator::CoordinatorServices, find_action, is_recording, reading_aloud, stop_reading_aloud,
    page_read_waiting, finish_page_read, reset_tray_and_overlay, clock, finish_slot, on_handled)
VIRETH_RECORD_FIELDS(auto_update::UpdateServices, store, data_dir, shared, events, clock, wall_now, clock_poll,
    build_updater, bundle_replaceable, is_recording, model_download_running, dictation_activity, main_window_visible,
    main_window_in_front, quitting, restart)
VIRETH_RECORD_FIELDS(auto_update::WarmUpServices, shared, events, clock, model_loaded, editor_server_not_ready)
VIRETH_RECORD_FIELDS(transcription::StoredRecordingServices, runtime, post_processing, pasteboard, report_failure)
VIRETH_RECORD_FIELDS(learn::LearnSessionServices, desktop, clock, settings, watcher, docs, host)
VIRETH_RECORD_FIELDS(command::DesktopCommandParts, app, platform, keys, history, data_dir, prepare_editor, editor,
    self_test, clock, main_thread, records, mark_dictation_scratched, command_working, register_cancel_shortcut,
    unregister_cancel_shortcut, main_window, learn_proof_state, knowledge)
VIRETH_RECORD_FIELDS(command::AiEditServices, settings, prepare_editor, frontmost_app, open_ask_page, system_american,
    context_cache, request_limit)
VIRETH_RECORD_FIELDS(command::RunnerServices, platform, keys, records, ai, steps, update_settings, rebuild_key_map,
    mark_dictation_scratched, focused_url, restore_later, command_working, learn_proof_state, update_history)
VIRETH_RECORD_FIELDS(command::AiCommandServices, edit, update_settings, command_working, focused_url)
VIRETH_RECORD_FIELDS(command::write::WriteServices, app, platform, keys, records, clock, last_write, history, card,
    written_entry, prepare_editor, settle_corrections, clipboard_restore_delay, rebuild_key_map, focused_url,
    self_test, selftest, american_by_locale, leader_answer, office_holder_answer)
VIRETH_RECORD_FIELDS(command::write::PasteServices, platform, keys, records, clock, paste_method, restore_delay,
    rebuild_key_map, focused_url)
VIRETH_RECORD_FIELDS(command::write::UndoServices, desktop, records, keys, clock, slot)
VIRETH_RECORD_FIELDS(command::ask::AskServices, app, settle_corrections, prepare_editor, unix_seconds,
    local_offset_minutes, stages, self_test)
VIRETH_RECORD_FIELDS(command::ask::AskStages, strip_ai_lines, asks_who_you_are_again, identity_answer,
    reply_option_number, rewrite_reply_option, write_reply_options, capability_answer, help_answer,
    unknown_help_answer, verified_fact, unreadable_language, pushback_fact, pushback_decided, dated_fact,
    established_answer, library_answer, web_search_query, prepare_knowledge, classify_kind, follow_up_kind,
    kind_tests, expert_field, lookup_meaning, meaning_answer, model_answer, compose_answer)
VIRETH_RECORD_FIELDS(command::ask::KindTests, asks_for_a_pick, is_fact_question)
VIRETH_RECORD_FIELDS(command::CommandServices, app, records, clock, unix_seconds, desktop, pasteboard, data_dir,
    main_window, register_cancel_shortcut, unregister_cancel_shortcut, run_command_plan, run_ai_command,
    run_write_command, run_ask_command, paste_with_readback, read_screen, start_read_aloud)
VIRETH_RECORD_FIELDS(screen::ScreenServices, app, platform, command_working, write_clipboard, ask, run_write, ai_edit,
    save_screen_answer, spawn_blocking, user_first_name)

#undef VIRETH_RECORD_FIELDS
#undef VIRETH_WIRING_AGAIN
#undef VIRETH_WIRING_EACH
#undef VIRETH_WIRING_EXPAND1
#undef VIRETH_WIRING_EXPAND2
#undef VIRETH_WIRING_EXPAND3
#undef VIRETH_WIRING_EXPAND4
#undef VIRETH_WIRING_EXPAND
#undef VIRETH_WIRING_PARENS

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
