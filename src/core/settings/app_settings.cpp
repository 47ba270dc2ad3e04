// The field table of the settings record, its decoder and its two encoders.
#include "core/settings/app_settings.h"

#include <array>

namespace vireth::settings {
namespace {

using wire::Absent;
using wire::field;

constexpr std::array<wire::FieldSpec<AppSettings>, kAppSettingsFieldCount> kFields = {
    field<&AppSettings::settings_schema_version>("settings_schema_version"),
    field<&AppSettings::bindings>("bindings", Absent::required),
    field<&AppSettings::push_to_talk>("push_to_talk", Absent::required),
    field<&AppSettings::audio_feedback>("audio_feedback", Absent::required),
    field<&AppSettings::audio_feedback_volume>("audio_feedback_volume"),
    field<&AppSettings::sound_theme>("sound_theme"),
    field<&AppSettings::start_hidden>("start_hidden"),
    field<&AppSettings::always_show_dock_icon>("always_show_dock_icon"),
    field<&AppSettings::autostart_enabled>("autostart_enabled"),
    field<&AppSettings::update_checks_enabled>("update_checks_enabled"),
    field<&AppSettings::last_run_version>("last_run_version"),
    field<&AppSettings::show_whats_new_on_update>("show_whats_new_on_update"),
    field<&AppSettings::whats_new_last_seen_version>("whats_new_last_seen_version"),
    field<&AppSettings::weekly_recap_enabled>("weekly_recap_enabled"),
    field<&AppSettings::learn_from_edits>("learn_from_edits"),
    field<&AppSettings::docs_reader>("docs_reader"),
    field<&AppSettings::last_weekly_recap_shown>("last_weekly_recap_shown"),
    field<&AppSettings::selected_model>("selected_model"),
    field<&AppSettings::onboarding_completed>("onboarding_completed"),
    field<&AppSettings::always_on_microphone>("always_on_microphone"),
    field<&AppSettings::selected_microphone>("selected_microphone"),
    field<&AppSettings::clamshell_microphone>("clamshell_microphone"),
    field<&AppSettings::selected_output_device>("selected_output_device"),
    field<&AppSettings::translate_to_english>("translate_to_english"),
    field<&AppSettings::selected_language>("selected_language"),
    field<&AppSettings::overlay_position>("overlay_position"),
    field<&AppSettings::debug_mode>("debug_mode"),
    field<&AppSettings::log_level>("log_level"),
    field<&AppSettings::custom_words>("custom_words"),
    field<&AppSettings::model_unload_timeout>("model_unload_timeout"),
    field<&AppSettings::word_correction_threshold>("word_correction_threshold"),
    field<&AppSettings::format_numbers_as_digits>("format_numbers_as_digits"),
    field<&AppSettings::history_limit>("history_limit"),
    field<&AppSettings::history_limit_migrated>("history_limit_migrated"),
    field<&AppSettings::recording_retention_period>("recording_retention_period"),
    field<&AppSettings::paste_method>("paste_method"),
    field<&AppSettings::clipboard_handling>("clipboard_handling"),
    field<&AppSettings::auto_submit>("auto_submit"),
    field<&AppSettings::auto_submit_key>("auto_submit_key"),
    field<&AppSettings::post_process_enabled>("post_process_enabled"),
    field<&AppSettings::ai_editing_on_slow_computers>("ai_editing_on_slow_computers"),
    field<&AppSettings::ai_editor_too_slow_told>("ai_editor_too_slow_told"),
    field<&AppSettings::first_run_step>("first_run_step"),
    field<&AppSettings::first_run_clean_pending>("first_run_clean_pending"),
    field<&AppSettings::editor_download_resume>("editor_download_resume"),
    field<&AppSettings::first_run_try_result>("first_run_try_result"),
    field<&AppSettings::updates_email>("updates_email"),
    field<&AppSettings::updates_first_name>("updates_first_name"),
    field<&AppSettings::command_undo_hints_formatting>("command_undo_hints_formatting"),
    field<&AppSettings::command_undo_hints_inline>("command_undo_hints_inline"),
    field<&AppSettings::english_style>("english_style"),
    field<&AppSettings::talk_question_hints>("talk_question_hints"),
    field<&AppSettings::talk_tips_shown>("talk_tips_shown"),
    field<&AppSettings::talk_tip_last_day>("talk_tip_last_day"),
    field<&AppSettings::talk_milestones>("talk_milestones"),
    field<&AppSettings::screen_reading_enabled>("screen_reading_enabled"),
    field<&AppSettings::screen_auto_scroll>("screen_auto_scroll"),
    field<&AppSettings::screen_scroll_note_shown>("screen_scroll_note_shown"),
    field<&AppSettings::voice_natural>("voice_natural"),
    field<&AppSettings::voice_choice>("voice_choice"),
    field<&AppSettings::voice_choice_migrated>("voice_choice_migrated"),
    field<&AppSettings::keep_answers_in_history>("keep_answers_in_history"),
    field<&AppSettings::answer_pill_hint_shown>("answer_pill_hint_shown"),
    field<&AppSettings::updates_email_pending>("updates_email_pending"),
    field<&AppSettings::first_run_try_entry>("first_run_try_entry"),
    field<&AppSettings::first_words_entry>("first_words_entry"),
    field<&AppSettings::editor_aha_pending>("editor_aha_pending"),
    field<&AppSettings::editor_aha_done>("editor_aha_done"),
    field<&AppSettings::editor_ready_marked>("editor_ready_marked"),
    field<&AppSettings::editor_reminder_snoozed_at>("editor_reminder_snoozed_at"),
    field<&AppSettings::editor_reminder_not_now>("editor_reminder_not_now"),
    field<&AppSettings::editor_reminder_dictations>("editor_reminder_dictations"),
    field<&AppSettings::editor_notice_shown>("editor_notice_shown"),
    field<&AppSettings::editor_notice_last_shown_at>("editor_notice_last_shown_at"),
    field<&AppSettings::editor_notice_closed>("editor_notice_closed"),
    field<&AppSettings::get_started>("get_started"),
    field<&AppSettings::ai_editor_setup_offered>("ai_editor_setup_offered"),
    field<&AppSettings::model_retired_notice>("model_retired_notice"),
    field<&AppSettings::speech_engine>("speech_engine"),
    field<&AppSettings::ai_editor_speed>("ai_editor_speed"),
    field<&AppSettings::post_process_provider_id>("post_process_provider_id"),
    field<&AppSettings::post_process_providers>("post_process_providers"),
    field<&AppSettings::post_process_api_keys>("post_process_api_keys"),
    field<&AppSettings::post_process_models>("post_process_models"),
    field<&AppSettings::post_process_prompts>("post_process_prompts"),
    field<&AppSettings::post_process_selected_prompt_id>("post_process_selected_prompt_id"),
    field<&AppSettings::mute_while_recording>("mute_while_recording"),
    field<&AppSettings::append_trailing_space>("append_trailing_space"),
    field<&AppSettings::app_language>("app_language"),
    field<&AppSettings::experimental_enabled>("experimental_enabled"),
    field<&AppSettings::lazy_stream_close>("lazy_stream_close"),
    field<&AppSettings::keyboard_implementation>("keyboard_implementation"),
    field<&AppSettings::paste_delay_ms>("paste_delay_ms"),
    field<&AppSettings::typing_tool>("typing_tool"),
    field<&AppSettings::external_script_path>("external_script_path", Absent::object_only),
    field<&AppSettings::custom_filler_words>("custom_filler_words"),
    field<&AppSettings::transcribe_accelerator>("transcribe_accelerator"),
    field<&AppSettings::ort_accelerator>("ort_accelerator"),
    field<&AppSettings::transcribe_gpu_device>("transcribe_gpu_device"),
    field<&AppSettings::extra_recording_buffer_ms>("extra_recording_buffer_ms"),
    field<&AppSettings::vad_enabled>("vad_enabled"),
    field<&AppSettings::overlay_style>("overlay_style"),
    field<&AppSettings::measured_speeds>("measured_speeds"),
    field<&AppSettings::decode_costs>("decode_costs"),
    field<&AppSettings::recent_dictations>("recent_dictations"),
};

}  // namespace

std::string app_language_from(const std::vector<std::string>& preferred_languages) {
  if (preferred_languages.empty()) return "en";
  std::string language = preferred_languages.front();
  for (char& c : language) {
    if (c == '_') c = '-';
  }
  return language;
}

wire::Result<AppSettings> decode_app_settings(const wire::Json& value, const SystemDefaults& system) {
  AppSettings initial;
  initial.app_language = system.app_language;
  return wire::read_record(value, "AppSettings", kFields, std::move(initial));
}

wire::Json encode_stored(const AppSettings& settings) {
  return wire::Json(wire::write_record(settings, kFields, wire::FloatForm::stored));
}

wire::OrderedJson encode_page(const AppSettings& settings) {
  return wire::write_record(settings, kFields, wire::FloatForm::page);
}

AppSettings get_default_settings(const SystemDefaults& system) {
  AppSettings s;
  s.bindings = default_bindings(system.binding_chords);
  s.post_process_provider_id = std::string(kLocalEditorProvider);
  s.post_process_providers = default_providers();
  s.post_process_api_keys = default_api_keys();
  s.post_process_models = default_models();
  s.post_process_prompts = default_prompts();
  s.voice_choice_migrated = true;
  s.settings_schema_version = kCurrentSchemaVersion;
  s.whats_new_last_seen_version = std::string(kAppVersion);
  s.app_language = system.app_language;
  return s;
}

std::vector<std::string_view> app_settings_keys() {
  std::vector<std::string_view> keys;
  for (const auto& f : kFields) keys.push_back(f.key);
  return keys;
}

}  // namespace vireth::settings
