// The settings record: every user setting and the small pieces of state that survive a restart,
// 105 fields in declaration order. Each member's initial value is what decoding gives a missing
// key (app_language is filled from the system by the decoder). Decoding reads the stored object
// (or the positional array form); encoding writes the stored form (keys sorted, float32 widened)
// or the page form (declaration order, float32 in shortest form).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalog/engine.h"
#include "core/decode_config/cost_records.h"
#include "core/json_wire/wire.h"
#include "core/settings/defaults.h"
#include "core/settings/enums.h"
#include "core/settings/records.h"

#ifndef VIRETH_VERSION
#error "VIRETH_VERSION must name the application version"
#endif

namespace vireth::settings {

// The application's own version string.
inline constexpr std::string_view kAppVersion = VIRETH_VERSION;
inline constexpr std::uint32_t kCurrentSchemaVersion = 1;
inline constexpr std::size_t kAppSettingsFieldCount = 105;

struct AppSettings {
  std::uint32_t settings_schema_version = 1;
  std::map<std::string, ShortcutBinding> bindings;
  bool push_to_talk = false;
  bool audio_feedback = false;
  float audio_feedback_volume = 1.0f;
  SoundTheme sound_theme = SoundTheme::Vireth;
  bool start_hidden = false;
  bool always_show_dock_icon = false;
  bool autostart_enabled = false;
  bool update_checks_enabled = true;
  std::optional<std::string> last_run_version;
  bool show_whats_new_on_update = true;
  std::string whats_new_last_seen_version = std::string(kAppVersion);
  bool weekly_recap_enabled = true;
  bool learn_from_edits = true;
  DocsReaderState docs_reader;
  std::optional<std::int64_t> last_weekly_recap_shown;
  std::string selected_model;
  bool onboarding_completed = false;
  bool always_on_microphone = false;
  std::optional<std::string> selected_microphone;
  std::optional<std::string> clamshell_microphone;
  std::optional<std::string> selected_output_device;
  bool translate_to_english = false;
  std::string selected_language = "auto";
  OverlayPosition overlay_position = OverlayPosition::Bottom;
  bool debug_mode = false;
  LogLevel log_level = LogLevel::Info;
  std::vector<std::string> custom_words;
  ModelUnloadTimeout model_unload_timeout = ModelUnloadTimeout::Never;
  double word_correction_threshold = 0.18;
  bool format_numbers_as_digits = true;
  std::uint64_t history_limit = 500;
  bool history_limit_migrated = false;
  RecordingRetentionPeriod recording_retention_period = RecordingRetentionPeriod::PreserveLimit;
  PasteMethod paste_method = PasteMethod::CtrlV;
  ClipboardHandling clipboard_handling = ClipboardHandling::DontModify;
  bool auto_submit = false;
  AutoSubmitKey auto_submit_key = AutoSubmitKey::Enter;
  bool post_process_enabled = true;
  bool ai_editing_on_slow_computers = false;
  bool ai_editor_too_slow_told = false;
  FirstRunStep first_run_step = FirstRunStep::Welcome;
  bool first_run_clean_pending = false;
  bool editor_download_resume = false;
  std::optional<FirstRunTryResult> first_run_try_result;
  std::optional<PrivateText> updates_email;
  std::optional<PrivateText> updates_first_name;
  std::uint8_t command_undo_hints_formatting = 0;
  std::uint8_t command_undo_hints_inline = 0;
  EnglishStyle english_style = EnglishStyle::Auto;
  std::uint8_t talk_question_hints = 0;
  std::vector<std::string> talk_tips_shown;
  std::optional<std::int64_t> talk_tip_last_day;
  std::vector<std::string> talk_milestones;
  bool screen_reading_enabled = true;
  bool screen_auto_scroll = true;
  bool screen_scroll_note_shown = false;
  bool voice_natural = false;
  std::string voice_choice = "am_michael";
  bool voice_choice_migrated = false;
  bool keep_answers_in_history = true;
  bool answer_pill_hint_shown = false;
  bool updates_email_pending = false;
  std::optional<std::int64_t> first_run_try_entry;
  std::optional<std::int64_t> first_words_entry;
  bool editor_aha_pending = false;
  bool editor_aha_done = false;
  std::optional<bool> editor_ready_marked;
  std::optional<std::int64_t> editor_reminder_snoozed_at;
  std::uint32_t editor_reminder_not_now = 0;
  std::uint32_t editor_reminder_dictations = 0;
  std::uint32_t editor_notice_shown = 0;
  std::optional<std::int64_t> editor_notice_last_shown_at;
  std::uint32_t editor_notice_closed = 0;
  std::optional<GetStarted> get_started;
  bool ai_editor_setup_offered = false;
  std::optional<std::string> model_retired_notice;
  catalog::SpeechEngineChoice speech_engine = catalog::SpeechEngineChoice::Automatic;
  std::optional<EditorSpeed> ai_editor_speed;
  std::string post_process_provider_id = std::string(kLocalEditorProvider);
  std::vector<PostProcessProvider> post_process_providers = default_providers();
  SecretMap post_process_api_keys = default_api_keys();
  std::map<std::string, std::string> post_process_models = default_models();
  std::vector<LLMPrompt> post_process_prompts = default_prompts();
  std::optional<std::string> post_process_selected_prompt_id;
  bool mute_while_recording = false;
  bool append_trailing_space = false;
  std::string app_language = "en";
  bool experimental_enabled = false;
  bool lazy_stream_close = false;
  KeyboardImplementation keyboard_implementation = KeyboardImplementation::VirethKeys;
  std::uint64_t paste_delay_ms = 60;
  TypingTool typing_tool = TypingTool::Auto;
  std::optional<std::string> external_script_path;
  std::optional<std::vector<std::string>> custom_filler_words;
  TranscribeAcceleratorSetting transcribe_accelerator = TranscribeAcceleratorSetting::Auto;
  OrtAcceleratorSetting ort_accelerator = OrtAcceleratorSetting::Auto;
  std::int32_t transcribe_gpu_device = -1;
  std::uint64_t extra_recording_buffer_ms = 0;
  bool vad_enabled = true;
  OverlayStyle overlay_style = OverlayStyle::Minimal;
  std::vector<MeasuredTranscriptionSpeed> measured_speeds;
  std::vector<decode_config::DecodeCostTable> decode_costs;
  std::vector<decode_config::DictationCuts> recent_dictations;

  bool operator==(const AppSettings&) const = default;
};

// What decoding and the defaults take from the running system.
struct SystemDefaults {
  std::string app_language = "en";  // see app_language_from
  BindingChords binding_chords;      // see platform_binding_chords
};

// The first preferred language with every "_" turned into "-", or "en" when there is none.
std::string app_language_from(const std::vector<std::string>& preferred_languages);

// Decodes the value stored under "settings"; the error is the reader's message.
wire::Result<AppSettings> decode_app_settings(const wire::Json& value, const SystemDefaults& system = {});

// The stored form: every key, sorted by key bytes at every level.
wire::Json encode_stored(const AppSettings& settings);

// The page form: keys in declaration order (the maps in their own order).
wire::OrderedJson encode_page(const AppSettings& settings);

// The record of a fresh installation: the default bindings, providers, keys, models and prompt
// list, voice_choice_migrated true, schema 1, this version's release notes seen.
AppSettings get_default_settings(const SystemDefaults& system = {});

// The keys in declaration order.
std::vector<std::string_view> app_settings_keys();

}  // namespace vireth::settings
