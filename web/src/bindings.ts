// The page bindings of the command bridge, written by bridge-dump from the command table and the
// bridge types. Do not edit: change the rows or the type descriptions and run bridge-dump again.
import { emit, invoke, listen, once, type EventDelivery, type UnlistenFn } from "./bridge";

/** What the binding of a command that can fail resolves to. */
export type CommandOutcome<T> = { status: "ok"; data: T } | { status: "error"; error: string };

// The core's error value resolves as an outcome; a script error object rejects.
async function outcome<T>(call: Promise<T>): Promise<CommandOutcome<T>> {
  try {
    return { status: "ok", data: await call };
  } catch (error) {
    if (error instanceof Error) throw error;
    return { status: "error", error: error as string };
  }
}

export type AppSettings = {
  /** Schema marker for the one-time migrations. Version 1 is the current schema. The loader treats a stored record as schema version 0 when the raw stored object lacks this key or holds no positive integer in it; it looks at the raw object, not at this decoded value. */
  settings_schema_version?: number;
  bindings: { [key in string]?: ShortcutBinding };
  push_to_talk: boolean;
  audio_feedback: boolean;
  audio_feedback_volume?: number;
  sound_theme?: SoundTheme;
  start_hidden?: boolean;
  /** Never hide the Dock icon: overrides the menu-bar-only (accessory) activation policy otherwise applied on hidden starts and when the main window closes. */
  always_show_dock_icon?: boolean;
  autostart_enabled?: boolean;
  /** The switch that lets the application update itself automatically. */
  update_checks_enabled?: boolean;
  /** The application version that ran last, written by the update code at launch; when a newer version starts, an "Updated to version X" note shows once. */
  last_run_version?: string | null;
  show_whats_new_on_update?: boolean;
  /** The version whose release notes the user has already seen, so that nothing counts as new to a fresh installation; the migration blanks it for stores from before the key existed so that those users see the current notes. */
  whats_new_last_seen_version?: string;
  weekly_recap_enabled?: boolean;
  /** After a paste into an application where it works, read back only the text just typed, once, and learn a word that the user corrected. Kept on this computer only. */
  learn_from_edits?: boolean;
  /** Per web editor (documents, spreadsheets, slides), what the application did with that editor's own "screen reader support" switch. */
  docs_reader?: DocsReaderState;
  /** Unix time in seconds when the weekly recap was last shown and dismissed; null means never (fresh and upgraded stores alike, so no migration touches it). */
  last_weekly_recap_shown?: number | null;
  selected_model?: string;
  onboarding_completed?: boolean;
  always_on_microphone?: boolean;
  selected_microphone?: string | null;
  clamshell_microphone?: string | null;
  selected_output_device?: string | null;
  translate_to_english?: boolean;
  selected_language?: string;
  overlay_position?: OverlayPosition;
  debug_mode?: boolean;
  log_level?: LogLevel;
  custom_words?: string[];
  model_unload_timeout?: ModelUnloadTimeout;
  word_correction_threshold?: number;
  /** Write spoken numbers as figures ("twenty percent" becomes "20%") in every mode, after the custom-word pass. */
  format_numbers_as_digits?: boolean;
  history_limit?: number;
  /** The one-time raise of a legacy history limit of 5 to 500 has run; set once by the start-up migrations whatever the limit was. */
  history_limit_migrated?: boolean;
  recording_retention_period?: RecordingRetentionPeriod;
  paste_method?: PasteMethod;
  clipboard_handling?: ClipboardHandling;
  auto_submit?: boolean;
  auto_submit_key?: AutoSubmitKey;
  post_process_enabled?: boolean;
  /** Run AI editing even on a machine whose measured editor speed is too slow for it. */
  ai_editing_on_slow_computers?: boolean;
  /** The user has been told once that this machine is too slow for the AI editor. */
  ai_editor_too_slow_told?: boolean;
  /** The first-run screen reached; the next launch resumes there. A store without the key gets "done" or "welcome" from the start-up migrations. */
  first_run_step?: FirstRunStep;
  /** The first run offered the AI editor and the user took it: once the editor is downloaded and its warm-up passes, the active mode becomes the "Clean" mode once. Cleared by that switch, by a measured too-slow editor, and by any mode the user picks. */
  first_run_clean_pending?: boolean;
  /** An AI-editor model download that the user started and did not pause; it resumes by itself at the next launch. Pausing (or skipping in the first run) clears it. */
  editor_download_resume?: boolean;
  /** Word count and recording length of the first run's "Try it right now" dictation (never the words), for the e-mail screen's "You said N words in S seconds". */
  first_run_try_result?: FirstRunTryResult | null;
  /** The e-mail address that the first run's e-mail screen took. Kept on this computer only and never sent; never written to a log. */
  updates_email?: PrivateText | null;
  /** The first name taken beside that address; the same rules. */
  updates_first_name?: PrivateText | null;
  /** How many times the "say “undo that” to reverse" hint was shown after a formatting command; it shows for the first three only. */
  command_undo_hints_formatting?: number;
  /** The same count for commands said while dictating. */
  command_undo_hints_inline?: number;
  /** British or American English in everything the language model writes; "auto" follows the computer's region. */
  english_style?: EnglishStyle;
  /** How many times the hint "Want an answer? Start with “Vireth, …”" showed after a dictated question; the first three only. */
  talk_question_hints?: number;
  /** Codes of the discovery tips already shown. */
  talk_tips_shown?: string[];
  talk_tip_last_day?: number | null;
  /** Codes of the milestones already celebrated once ("first_written", "first_answer"). */
  talk_milestones?: string[];
  /** The privacy switch that lets the assistant look at the screen when asked. */
  screen_reading_enabled?: boolean;
  /** The privacy switch that lets it scroll to read a whole page. */
  screen_auto_scroll?: boolean;
  /** The first-time note about scrolling to read the whole page has been shown. */
  screen_scroll_note_shown?: boolean;
  /** A retired voice switch; nothing reads it; stored records that carry it, and its command, still load. */
  voice_natural?: boolean;
  /** Identifier of the voice that reads aloud. */
  voice_choice?: string;
  /** The one-time move of an earlier hidden voice choice ("auto", "af_heart") to "am_michael" has run. */
  voice_choice_migrated?: boolean;
  /** The privacy switch that keeps the assistant's answers in the history. */
  keep_answers_in_history?: boolean;
  /** The hint shown on the first minimising of the answer card, which tells the user that the answer can be brought back with a click, has been shown. */
  answer_pill_hint_shown?: boolean;
  /** updates_email has not been delivered yet. */
  updates_email_pending?: boolean;
  /** History entry identifier of the first run's "Try it right now" dictation (never the words); the AI editor's one-time ready moment shows what each mode makes of that sentence. */
  first_run_try_entry?: number | null;
  /** History entry identifier of the first sentence said on the first run's try screen, for the home page's welcome card; set once, only during the first run; the card hides itself when the entry is gone. */
  first_words_entry?: number | null;
  /** The AI editor offered by the first run became ready and its one-time ready moment has not been shown yet. */
  editor_aha_pending?: boolean;
  /** That ready moment succeeded (a dictation became a mode's version); it is never offered again. */
  editor_aha_done?: boolean;
  /** The downloaded AI editor has passed a warm-up since its download: false from the end of the download until then; null in stores from before the key (those are judged by ai_editor_speed). */
  editor_ready_marked?: boolean | null;
  /** Unix time in seconds when the home page's AI-editor card was put off with "Not now"; it returns at the first home visit 7 days later; cleared when a download starts. */
  editor_reminder_snoozed_at?: number | null;
  /** How many times that card got "Not now"; after the second it never returns on the home page. */
  editor_reminder_not_now?: number;
  /** A counter of an earlier set-up reminder; nothing reads it; a stored value is carried along unchanged. */
  editor_reminder_dictations?: number;
  /** How many times the overlay's AI-editor notice has shown; at most 10. */
  editor_notice_shown?: number;
  /** Unix time in seconds when that notice last showed; after its first 3 showings it shows at most once a day. */
  editor_notice_last_shown_at?: number | null;
  /** How many times the notice was closed with its × button; after 3 it never shows again. */
  editor_notice_closed?: number;
  /** The home page's "Get started" card; set when the first run reaches "done"; null for every other store, which never sees the card. */
  get_started?: GetStarted | null;
  /** The main window has once offered the AI-editor set-up, after a dictation in an AI mode was pasted raw because the editor was not set up. */
  ai_editor_setup_offered?: boolean;
  /** The speech engine an older store had selected that is no longer offered; the main window says so once and clears it. */
  model_retired_notice?: string | null;
  /** The speech engine the user chose; selected_model stays the model in use. A store without the key gets a choice derived from selected_model by the start-up migrations. */
  speech_engine?: SpeechEngineChoice;
  /** The AI editor's speed as its last warm-up measured it on this machine, so that a machine too slow for it never loads it again. */
  ai_editor_speed?: EditorSpeed | null;
  post_process_provider_id?: string;
  post_process_providers?: PostProcessProvider[];
  post_process_api_keys?: SecretMap;
  post_process_models?: { [key in string]?: string };
  post_process_prompts?: LLMPrompt[];
  post_process_selected_prompt_id?: string | null;
  mute_while_recording?: boolean;
  append_trailing_space?: boolean;
  app_language?: string;
  experimental_enabled?: boolean;
  lazy_stream_close?: boolean;
  keyboard_implementation?: KeyboardImplementation;
  paste_delay_ms?: number;
  typing_tool?: TypingTool;
  external_script_path: string | null;
  custom_filler_words?: string[] | null;
  transcribe_accelerator?: TranscribeAcceleratorSetting;
  ort_accelerator?: OrtAcceleratorSetting;
  transcribe_gpu_device?: number;
  extra_recording_buffer_ms?: number;
  /** Inert: capture is never gated by voice activity; stored records that carry it still load. */
  vad_enabled?: boolean;
  /** Which recording overlay to show: none, the minimal pill, or the live panel with live text; streaming does not depend on it. A store without the key gets "none" or "live" from the start-up migrations. */
  overlay_style?: OverlayStyle;
  /** Measured transcription speed per model and compute back end, most recently updated last; read at the start of a dictation to choose between the live stream and rolling pieces; an unmeasured machine starts on rolling pieces. */
  measured_speeds?: MeasuredTranscriptionSpeed[];
  /** The speed self-test's decode-cost table per model: every back end and thread count it timed, and the configuration used under automatic choice; an empty list is measured at the next launch. */
  decode_costs?: DecodeCostTable[];
  /** Length and cut times of this machine's last 20 dictations of 15 s or more (numbers only, never sent); the decision between the recording paths learns from them. */
  recent_dictations?: DictationCuts[];
};

export type AutoSubmitKey =
  | "enter"
  | "ctrl_enter"
  | "cmd_enter";

export type ClipboardHandling =
  | "dont_modify"
  | "copy_to_clipboard";

/** One configuration's measured decode times. */
export type DecodeCost = {
  /** The backend the model bound to. */
  backend: string;
  /** Loaded with the strict CPU backend (false: the device that Auto picks). */
  cpu: boolean;
  /** Decode threads. */
  threads: number;
  /** Median decode times in seconds of the ~8 s test clip (short_s) and the ~19.6 s test clip (long_s). */
  short_s: number;
  long_s: number;
};

/** The speed self-test's table for one model: every backend and thread count it timed. */
export type DecodeCostTable = {
  model_id: string;
  /** When it was measured, in Unix seconds; a table a week old is measured again. */
  measured_at: number;
  /** The machine's thread count as the speech library picks it by default. */
  default_threads: number;
  configs: DecodeCost[];
  /** Position in configs of the configuration decoding uses under Auto. */
  chosen: number;
  /** This machine's rolling dictations decode 12-second windows while recording and the rest as one piece at stop. */
  c_path?: boolean;
  /** The app version and hardware it was measured on. */
  fingerprint?: string | null;
};

/** One dictation's length and where the rolling path cut it. */
export type DictationCuts = {
  secs: number;
  cuts: number[];
};

export type DictationStats = {
  words_today: number;
  words_this_week: number;
  words_this_month: number;
  words_all_time: number;
  current_streak_days: number;
  longest_streak_days: number;
  is_at_risk: boolean;
  just_reset: boolean;
  most_productive_hour: number | null;
  has_enough_data_for_peak_hour: boolean;
  hourly_word_distribution: number[];
  lifetime_words_timed: number;
  lifetime_spoken_ms: number;
  peak_hour_min_words: number;
  stats_window_days: number;
  total_sessions: number;
};

/** What the app did with the "screen reader support" switch of each web editor. */
export type DocsReaderState = {
  docs?: EditorState;
  sheets?: EditorState;
  slides?: EditorState;
};

/** The AI editor's generation speed as its warm-up measured it. */
export type EditorSpeed = {
  ms_per_token: number;
  key: string;
};

/** What the app did with one editor's "screen reader support" switch. */
export type EditorState = {
  /** The app turned the switch on (and saw it on) at least once. */
  turned_on?: boolean;
  /** Presses in a row it could not confirm (or could not send); back to 0 whenever the editor's text is seen readable. */
  failed?: number;
};

/** British or American English in everything the AI writes. */
export type EnglishStyle =
  | "auto"
  | "british"
  | "american";

/** The first-run screen reached; the next launch resumes there. */
export type FirstRunStep =
  | "welcome"
  | "language"
  | "permissions"
  | "ai_editor"
  | "try"
  | "email"
  | "ready"
  | "done";

/** What the first run's "Try it right now" dictation produced, as numbers only. */
export type FirstRunTryResult = {
  /** Number of words in what was said. */
  words: number;
  /** The recording's length in seconds; null when it was not timed. */
  seconds: number | null;
};

/** Home's "Get started" card. */
export type GetStarted = {
  dictated?: boolean;
  switched_mode?: boolean;
  opened_history?: boolean;
  /** The card's close button was pressed: hidden for good. */
  dismissed?: boolean;
  /** "You're all set." has been shown (once, after the three items). */
  all_set_shown?: boolean;
};

export type HistoryEntry = {
  id: number;
  file_name: string;
  timestamp: number;
  saved: boolean;
  title: string;
  transcription_text: string;
  post_processed_text: string | null;
  post_process_prompt: string | null;
  post_process_prompt_id: string | null;
  post_process_requested: boolean;
  is_recovered: boolean;
  /**
   * When retention cleared this entry's WAV. NULL means it never did -- see
   * the migration comment; absent audio with a NULL here has an unknown cause.
   */
  audio_cleared_at: number | null;
  /** The user closed this recording before Vireth typed it. */
  closed_by_user: boolean;
  /**
   * S20b (G): removed whole by "scratch that" (kept, copyable; out of the
   * stats).
   */
  scratched: boolean;
  /** S20b (G): changed by a voice command after it was typed. */
  edited_by_voice: boolean;
  /** S20b (G): the text before the first voice command changed it. */
  before_voice_edit: string | null;
  /**
   * S20c: "written" for a row Vireth wrote ("Vireth, write …"); None for a
   * dictation. Such a row is never counted in any statistic.
   */
  origin: string | null;
  /** S20c: the spoken request a written row answers. */
  request: string | null;
  /**
   * S26b (A8): an answer conversation's exchanges, as JSON
   * (`[{"question": …, "answer": …}]`); None for every other row.
   */
  thread: string | null;
  /**
   * S26c: the subject line of an email Vireth wrote; None for every
   * other row.
   */
  subject: string | null;
};

export type HistoryUpdatePayload =
  | { action: "added"; entry: HistoryEntry }
  | { action: "updated"; entry: HistoryEntry }
  | { action: "deleted"; id: number }
  /** The entry's `saved` flag was flipped. */
  | { action: "toggled"; id: number };

export type KeyboardImplementation =
  | "shell_shortcuts"
  | "vireth_keys";

export type LLMPrompt = {
  id: string;
  name: string;
  prompt: string;
  /** True for the built-in modes seeded from the built-in mode list. */
  is_builtin?: boolean;
  /** Whether this prompt is sent to the post-processing model at all; only the Raw mode sets it to false. */
  uses_llm?: boolean;
};

export type LogLevel =
  | "trace"
  | "debug"
  | "info"
  | "warn"
  | "error";

/** The last measured real-time factors of one model on one compute backend here. */
export type MeasuredTranscriptionSpeed = {
  model_id: string;
  /** The speech library's backend name, for example "Vulkan0" or "CPU". */
  backend: string;
  /** Model-compute real-time factor of the last finished live stream. */
  stream_rtf?: number | null;
  /** Offline real-time factor that the pieces of the last rolling dictation achieved. */
  offline_rtf?: number | null;
  /** When the record was last updated, in Unix seconds. */
  measured_at?: number | null;
  /** Offline real-time factors that count toward this machine's stable speed figure, most recent last. */
  offline_samples?: number[];
  /** The app version and hardware the self-test last measured this record on. */
  fingerprint?: string | null;
};

/** When a loaded transcription model is unloaded after use. */
export type ModelUnloadTimeout =
  | "never"
  | "immediately"
  | "min2"
  | "min5"
  | "min10"
  | "min15"
  | "hour1"
  | "sec15";

export type OrtAcceleratorSetting =
  | "auto"
  | "cpu"
  | "cuda"
  | "directml"
  | "rocm";

export type OverlayPosition =
  | "top"
  | "bottom";

/** Which recording overlay to display. */
export type OverlayStyle =
  | "none"
  | "minimal"
  | "live";

export type PaginatedHistory = {
  entries: HistoryEntry[];
  has_more: boolean;
};

export type PasteMethod =
  | "ctrl_v"
  | "direct"
  | "none"
  | "shift_insert"
  | "ctrl_shift_v"
  | "external_script";

export type PostProcessProvider = {
  id: string;
  label: string;
  base_url: string;
  allow_base_url_edit?: boolean;
  models_endpoint?: string | null;
  supports_structured_output?: boolean;
};

/** A text kept out of diagnostic output so that it never reaches a log. */
export type PrivateText = string;

export type RecordingRetentionPeriod =
  | "never"
  | "preserve_limit"
  | "days3"
  | "weeks2"
  | "months3";

/**
 * How much disk the recordings Vireth manages are using, and how fast that is
 * growing.
 */
export type RecordingsFootprint = {
  total_bytes: number;
  file_count: number;
  /**
   * Bytes written in the last 30 days. A MEASURED growth rate, taken from
   * real file mtimes -- never a per-file average multiplied out.
   */
  bytes_last_30_days: number;
};

/**
 * One orphaned crash-recovery WAV surfaced by list_recovery_sessions for the recovery-on-launch UI.
 * session_id is the raw string parsed from the filename (`session_{id}.wav`); it stays a plain
 * string and is never parsed as a UUID here.
 */
export type RecoverySession = {
  session_id: string;
  modified_at: number;
  file_size_bytes: number;
};

export type SecretMap = { [key in string]?: string };

export type ShortcutBinding = {
  id: string;
  name: string;
  description: string;
  default_binding: string;
  current_binding: string;
};

export type SoundTheme =
  | "vireth"
  | "marimba"
  | "pop"
  | "custom";

/** The speech engine the user chose in the settings. */
export type SpeechEngineChoice =
  /** The app picks by language and computer. */
  | "automatic"
  | "english"
  | "english_light"
  | "many_languages"
  | "many_languages_extended"
  /** A model the user added to the models folder, taken unchanged. */
  | "custom";

/** One History entry's stored recording length, in milliseconds. */
export type StoredRecordingLength = {
  id: number;
  duration_ms: number;
};

/** Phase of the streaming overlay card, emitted to drive its UI state. */
export type StreamPhase =
  /** Receiving audio or live text, or waiting for the stream to begin. The core never emits this phase: the overlay page starts in it and the core only emits transitions away from it. */
  | "listening"
  /** Finalizing or post-processing — show a spinner. */
  | "working";

/** Emitted to switch the streaming overlay to a working spinner. */
export type StreamPhaseEvent = {
  phase: StreamPhase;
  /** Present only when `phase` is `Working`. */
  kind?: StreamWorkKind | null;
};

/**
 * Live transcription snapshot emitted to the overlay during a streaming run.
 * `committed` is the append-only, flicker-free prefix; `tentative` is the
 * volatile suffix the model may still rewrite.
 */
export type StreamTextEvent = {
  committed: string;
  tentative: string;
};

/** Semantic kind of "working" phase, used to localize the spinner label. */
export type StreamWorkKind =
  | "transcribing"
  | "polishing";

export type TranscribeAcceleratorSetting =
  | "auto"
  | "cpu"
  | "gpu";

export type TypingTool =
  | "auto"
  | "wtype"
  | "kwtype"
  | "dotool"
  | "ydotool"
  | "xdotool";

export type WeeklyRecapStats = {
  words_dictated: number;
  minutes_spoken: number;
  minutes_typing_estimate: number;
  multiplier: number | null;
  minutes_given_back: number | null;
  all_sessions_speech_measured: boolean;
};

export const commands = {
  async showMainWindowCommand(): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("show_main_window_command", {}));
  },
  async cancelOperation(): Promise<null> {
    return invoke<null>("cancel_operation", {});
  },
  async isPortable(): Promise<boolean> {
    return invoke<boolean>("is_portable", {});
  },
  async getAppDirPath(): Promise<CommandOutcome<string>> {
    return outcome(invoke<string>("get_app_dir_path", {}));
  },
  async getLogDirPath(): Promise<CommandOutcome<string>> {
    return outcome(invoke<string>("get_log_dir_path", {}));
  },
  async getAppSettings(): Promise<CommandOutcome<AppSettings>> {
    return outcome(invoke<AppSettings>("get_app_settings", {}));
  },
  async getDefaultSettings(): Promise<CommandOutcome<AppSettings>> {
    return outcome(invoke<AppSettings>("get_default_settings", {}));
  },
  async setLogLevel(level: LogLevel): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("set_log_level", { level }));
  },
  async openRecordingsFolder(): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("open_recordings_folder", {}));
  },
  async openLogDir(): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("open_log_dir", {}));
  },
  async openAppDataDir(): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("open_app_data_dir", {}));
  },
  async checkAppleIntelligenceAvailable(): Promise<boolean> {
    return invoke<boolean>("check_apple_intelligence_available", {});
  },
  async isLaptop(): Promise<CommandOutcome<boolean>> {
    return outcome(invoke<boolean>("is_laptop", {}));
  },
  async isPaused(): Promise<boolean> {
    return invoke<boolean>("is_paused", {});
  },
  async voiceStop(): Promise<boolean> {
    return invoke<boolean>("voice_stop", {});
  },
  async changePttSetting(enabled: boolean): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("change_ptt_setting", { enabled }));
  },
  async changeAudioFeedbackSetting(enabled: boolean): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("change_audio_feedback_setting", { enabled }));
  },
  async changeStartHiddenSetting(enabled: boolean): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("change_start_hidden_setting", { enabled }));
  },
  async changeTranslateToEnglishSetting(enabled: boolean): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("change_translate_to_english_setting", { enabled }));
  },
  async changeDebugModeSetting(enabled: boolean): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("change_debug_mode_setting", { enabled }));
  },
  async changeAutoSubmitSetting(enabled: boolean): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("change_auto_submit_setting", { enabled }));
  },
  async changeExperimentalEnabledSetting(enabled: boolean): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("change_experimental_enabled_setting", { enabled }));
  },
  async changeMuteWhileRecordingSetting(enabled: boolean): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("change_mute_while_recording_setting", { enabled }));
  },
  async changeAppendTrailingSpaceSetting(enabled: boolean): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("change_append_trailing_space_setting", { enabled }));
  },
  async changeLazyStreamCloseSetting(enabled: boolean): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("change_lazy_stream_close_setting", { enabled }));
  },
  async changeVadEnabledSetting(enabled: boolean): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("change_vad_enabled_setting", { enabled }));
  },
  async changeUpdateChecksSetting(enabled: boolean): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("change_update_checks_setting", { enabled }));
  },
  async changeShowWhatsNewOnUpdateSetting(enabled: boolean): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("change_show_whats_new_on_update_setting", { enabled }));
  },
  async changeWeeklyRecapEnabledSetting(enabled: boolean): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("change_weekly_recap_enabled_setting", { enabled }));
  },
  async changeFormatNumbersAsDigitsSetting(enabled: boolean): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("change_format_numbers_as_digits_setting", { enabled }));
  },
  async changeKeepAnswersInHistorySetting(enabled: boolean): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("change_keep_answers_in_history_setting", { enabled }));
  },
  async changeScreenReadingEnabledSetting(enabled: boolean): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("change_screen_reading_enabled_setting", { enabled }));
  },
  async changeScreenAutoScrollSetting(enabled: boolean): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("change_screen_auto_scroll_setting", { enabled }));
  },
  async changeVoiceNaturalSetting(enabled: boolean): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("change_voice_natural_setting", { enabled }));
  },
  async getHistoryEntries(cursor: number | null, limit: number | null, query: string | null): Promise<CommandOutcome<PaginatedHistory>> {
    return outcome(invoke<PaginatedHistory>("get_history_entries", { cursor, limit, query }));
  },
  async getHistoryEntriesByKind(cursor: number | null, limit: number | null, query: string | null, kind: string | null): Promise<CommandOutcome<PaginatedHistory>> {
    return outcome(invoke<PaginatedHistory>("get_history_entries_by_kind", { cursor, limit, query, kind }));
  },
  async toggleHistoryEntrySaved(id: number): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("toggle_history_entry_saved", { id }));
  },
  async deleteHistoryEntry(id: number): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("delete_history_entry", { id }));
  },
  async getAudioFilePath(fileName: string): Promise<CommandOutcome<string>> {
    return outcome(invoke<string>("get_audio_file_path", { fileName }));
  },
  async existingAudioFiles(fileNames: string[]): Promise<CommandOutcome<string[]>> {
    return outcome(invoke<string[]>("existing_audio_files", { fileNames }));
  },
  async storedRecordingLengths(ids: number[]): Promise<CommandOutcome<StoredRecordingLength[]>> {
    return outcome(invoke<StoredRecordingLength[]>("stored_recording_lengths", { ids }));
  },
  async recordingsFootprint(): Promise<CommandOutcome<RecordingsFootprint>> {
    return outcome(invoke<RecordingsFootprint>("recordings_footprint", {}));
  },
  async updateRecordingRetentionPeriod(period: string): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("update_recording_retention_period", { period }));
  },
  async updateHistoryLimit(limit: number): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("update_history_limit", { limit }));
  },
  async previewModeOnText(text: string, modeId: string): Promise<CommandOutcome<string | null>> {
    return outcome(invoke<string | null>("preview_mode_on_text", { text, modeId }));
  },
  async reprocessHistoryEntry(id: number): Promise<CommandOutcome<HistoryEntry>> {
    return outcome(invoke<HistoryEntry>("reprocess_history_entry", { id }));
  },
  async retryHistoryEntryTranscription(id: number): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("retry_history_entry_transcription", { id }));
  },
  async listRecoverySessions(): Promise<CommandOutcome<RecoverySession[]>> {
    return outcome(invoke<RecoverySession[]>("list_recovery_sessions", {}));
  },
  async transcribeRecoveredSession(sessionId: string): Promise<CommandOutcome<HistoryEntry>> {
    return outcome(invoke<HistoryEntry>("transcribe_recovered_session", { sessionId }));
  },
  async dismissRecoveredSession(sessionId: string): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("dismiss_recovered_session", { sessionId }));
  },
  async getDictationStats(): Promise<CommandOutcome<DictationStats>> {
    return outcome(invoke<DictationStats>("get_dictation_stats", {}));
  },
  async getWeeklyRecapStats(): Promise<CommandOutcome<WeeklyRecapStats>> {
    return outcome(invoke<WeeklyRecapStats>("get_weekly_recap_stats", {}));
  },
};

function typedEvent<T>(name: string) {
  return {
    listen: (handler: (event: EventDelivery<T>) => void): Promise<UnlistenFn> => listen<T>(name, handler),
    once: (handler: (event: EventDelivery<T>) => void): Promise<UnlistenFn> => once<T>(name, handler),
    emit: (payload: T): Promise<void> => emit(name, payload),
  };
}

export const typedEvents = {
  historyUpdatePayload: typedEvent<HistoryUpdatePayload>("history-update-payload"),
  streamTextEvent: typedEvent<StreamTextEvent>("stream-text-event"),
  streamPhaseEvent: typedEvent<StreamPhaseEvent>("stream-phase-event"),
};
