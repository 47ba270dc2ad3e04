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

/** What ask_accessibility_listing saw. */
export type AccessibilityListing = {
  /** The system showed its own Accessibility prompt (which opens the settings pane itself). */
  prompted: boolean;
};

/** What the first run's AI editor screen needs to choose what to show. */
export type AiEditorOffer = {
  /** The operating system can run the local AI editor. */
  os_supported: boolean;
  /** Not enough memory for the editor. */
  light_tier: boolean;
  /** The selected speech engine's stable single-pass speed here (audio seconds per compute second); null until measured. */
  speech_speed: number | null;
  /** Whether that speed predicts the editor too slow; null when not measured. */
  predicted_slow: boolean | null;
  /** The stable speed in bytes per second of the speech engine download that just ran; null when none ran or it was not stable. */
  download_speed_bps: number | null;
  /** What the AI editor download still has to fetch. */
  editor_bytes_to_download: number;
  /** This computer's facts and the verdict drawn from them. */
  check: MachineCheck;
};

/** Whether this system can run the local AI editor. */
export type AiEditorSupportStatus = {
  /** It can. */
  supported: boolean;
  /** Why not, when it cannot. */
  reason: string | null;
  /** The operating system version read. */
  os_version: string | null;
};

/** How a mode that uses the AI editor stands when the editor cannot run for it. */
export type AiModeBlock =
  /** The editor is on its way. */
  | { kind: "downloading"; percent: number }
  /** Never downloaded, skipped or paused, or not configured. */
  | { kind: "not_set_up" }
  /** Measured or predicted too slow here, and not chosen anyway. */
  | { kind: "too_slow" }
  /** Any other reason. */
  | { kind: "other"; code: string };

/** A notice the answer card shows instead of an answer. */
export type AnswerCardNotice = {
  /** "screen_permission", "translation_not_ready" or "screen_private". */
  kind: string;
  /** The language the translation waits for (translation_not_ready only). */
  language?: string;
};

/** The answer card's display state ("answer-card-state"). */
export type AnswerCardStatePayload = {
  /** "open", "minimised", "discarded" or "closed". */
  state: string;
  /** The pill's title. */
  title?: string;
  /** "first_minimise" the first time the card is minimised. */
  hint?: string;
};

/** One earlier exchange of the card's conversation. */
export type AnswerCardTurn = {
  /** The request number of the exchange. */
  id: number;
  /** What was asked. */
  question: string;
  /** What was answered. */
  answer: string;
};

/** The content of the answer card ("answer-card-update"). */
export type AnswerCardUpdatePayload = {
  /** The answer's number, which the answer commands take; a new id starts a fresh view. */
  id: number;
  /** What was asked. */
  question: string;
  /** The answer so far (light Markdown). */
  answer: string;
  /** The answer is complete. */
  done: boolean;
  /** The earlier exchanges of the conversation, oldest first. */
  thread: AnswerCardTurn[];
  /** "check_facts" or "no_internet". */
  note?: string;
  /** Reply options. */
  options?: string[];
  /** The card shows this notice instead of an answer. */
  notice?: AnswerCardNotice;
  /** What the question was about: "screen", "highlight" or "last_paste". */
  source?: string;
  /** False hides the web search (absent counts as true). */
  searchable: boolean;
  /** The pill's title. */
  title?: string;
  /** A hint code. */
  hint?: string;
  /** An online look-up link exists. */
  lookup?: boolean;
  /** A short notice code ("not_heard"). */
  inline_notice?: string;
  /** The subject line of a written e-mail. */
  subject?: string;
  /** Offer replacing the selection instead of inserting. */
  replace?: boolean;
  /** The kind of task the answer is. */
  kind?: string;
  /** The follow-up chip codes offered. */
  chips?: string[];
  /** The languages the Translate chip offers. */
  translate_to?: string[];
};

/** Where the application runs from, for the first run and About. */
export type AppLocation = {
  /** Where the running copy sits. */
  kind: LocationKind;
  /** Show the offer to move the application. */
  offer_move: boolean;
  /** A copy already sits where moving would put it; moving replaces it. */
  replaces_existing: boolean;
};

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

/** One change that the personal dictionary made to a dictation's text. */
export type AppliedChange = {
  /** The dictionary entry that made it. */
  entry_id: number;
  /** What the text said before (the words replaced, as written). */
  heard: string;
  /** What the dictionary wrote. */
  wrote: string;
  /** True: a right-only entry's fuzzy match; false: a pair. */
  fuzzy: boolean;
};

/** One audio input or output device. */
export type AudioDevice = {
  /** The device's index, as text. */
  index: string;
  /** Its name. */
  name: string;
  /** It is the system's default device. */
  is_default: boolean;
};

export type AutoSubmitKey =
  | "enter"
  | "ctrl_enter"
  | "cmd_enter";

/** What About shows of the self-update. */
export type AutoUpdateState =
  | "off"
  | "idle"
  | "checking"
  | "upToDate"
  | "downloading"
  /** Downloaded and verified; installs at the next quiet moment. */
  | "ready"
  /** The application cannot install it on its own: About offers it. */
  | "available"
  | "installing";

/** The self-update status. */
export type AutoUpdateStatus = {
  /** The state. */
  state: AutoUpdateState;
  /** The version concerned, when there is one. */
  version: string | null;
};

/** The accelerators and GPU devices this build can use. */
export type AvailableAccelerators = {
  /** The TranscribeAcceleratorSetting values offered. */
  transcribe: string[];
  /** The OrtAcceleratorSetting values offered. */
  ort: string[];
  /** The GPU devices found. */
  gpu_devices: GpuDeviceOption[];
};

/** A knowledge pack offered by the update server. */
export type AvailablePack = {
  /** Its language code. */
  lang: string;
  /** When it was built. */
  built: string;
  /** Its download size. */
  sizeBytes: number;
};

export type BindingResponse = {
  success: boolean;
  binding: ShortcutBinding | null;
  error: string | null;
};

/** The machine check's one verdict. */
export type CheckVerdict =
  | "clear"
  | "slow"
  | "system_too_old"
  | "needs_memory"
  | "missing";

export type ClipboardHandling =
  | "dont_modify"
  | "copy_to_clipboard";

/** Which custom feedback sounds exist. */
export type CustomSounds = {
  /** The custom start sound file exists. */
  start: boolean;
  /** The custom stop sound file exists. */
  stop: boolean;
};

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

/** A deleted dictionary entry, kept for its Undo. */
export type DeletedEntry = {
  /** The entry. */
  entry: DictionaryEntry;
  /** Its "never change" exceptions, restored with it. */
  never: string[];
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

/** One personal dictionary entry. */
export type DictionaryEntry = {
  /** Its id. */
  id: number;
  /** The form the speech engine wrote, lowercase; null for a right-only entry. */
  wrong: string | null;
  /** The form to write. */
  right: string;
  /** The language of the dictation it came from; null: any. */
  language: string | null;
  /** Where it came from. */
  source: EntrySource;
  /** When it was made (Unix seconds). */
  created_at: number;
  /** How often it changed a dictation. */
  times_applied: number;
  /** When it last did (Unix seconds). */
  last_applied_at: number | null;
};

/** One dictionary entry as the Dictionary settings show it. */
export type DictionaryRow = {
  /** The entry. */
  entry: DictionaryEntry;
  /** Only the AI editor sees this pair. */
  editor_only: boolean;
};

/** What the app did with the "screen reader support" switch of each web editor. */
export type DocsReaderState = {
  docs?: EditorState;
  sheets?: EditorState;
  slides?: EditorState;
};

export type DownloadState =
  | "idle"
  | "resumable"
  | "downloading"
  | "retrying"
  | "verifying"
  | "installing"
  | "paused"
  | "installed"
  | "failed";

/** Home's AI editor card and the overlay's AI editor notice. */
export type EditorReminder = {
  /** The reminders apply. */
  applies: boolean;
  /** Home's card shows. */
  show: boolean;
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

export type EngineType =
  | "TranscribeCpp"
  | "Parakeet"
  | "Moonshine"
  | "MoonshineStreaming"
  | "SenseVoice"
  | "GigaAM"
  | "Canary"
  | "Cohere";

/** British or American English in everything the AI writes. */
export type EnglishStyle =
  | "auto"
  | "british"
  | "american";

/** Where a dictionary entry came from. */
export type EntrySource =
  /** The Fix panel. */
  | "fix"
  /** Add a word in the Dictionary settings. */
  | "added"
  /** Learning from edits. */
  | "learned"
  /** The older custom-words list, moved once. */
  | "migrated";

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

/** The first sentence said on the Try screen and when; never logged. */
export type FirstWords = {
  /** The sentence. */
  text: string;
  /** When it was said (Unix seconds). */
  timestamp: number;
};

/** What the Fix panel shows for one dictation. */
export type FixPanelData = {
  /** The text Vireth delivered (the AI editor's version when it ran). */
  text: string;
  /** The words the dictionary changed in it (marked in the panel). */
  changes: AppliedChange[];
};

/** What a saved fix did, for the proof line and its Undo. */
export type FixSaved = {
  dictionary_id: number;
  /** The word as stored (the proof line's [word]). */
  word: string;
  /**
   * Add-on 1b: the heard form is ordinary words, so only the AI editor
   * uses it (and no engine hint covers it): the AI-editing proof line.
   */
  editor_only: boolean;
  /**
   * For Undo: the entry did not exist before this fix (Undo deletes it);
   * otherwise its previous right form (Undo restores it).
   */
  created: boolean;
  previous_word: string | null;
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

/** One item of Home's "Get started" card, or the card's own state. */
export type GetStartedItem =
  | "dictated"
  | "switched_mode"
  | "opened_history"
  | "dismissed"
  | "all_set_shown";

/** One GPU device. */
export type GpuDeviceOption = {
  /** The device number, as change_transcribe_gpu_device takes it. */
  id: number;
  /** Its name. */
  name: string;
  /** Its memory in MB. */
  total_vram_mb: number;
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

/** The result of changing the keyboard-shortcut back end. */
export type ImplementationChangeResult = {
  /** The change succeeded. */
  success: boolean;
  /** Ids of the bindings put back to their defaults for the new back end. */
  reset_bindings: string[];
};

/** What an import of a words file did. */
export type ImportCounts = {
  /** Entries added. */
  added: number;
  /** Entries skipped. */
  skipped: number;
};

/** An installed knowledge pack. */
export type InstalledPack = {
  /** Its language code. */
  lang: string;
  /** When it was built. */
  built: string;
  /** Its size. */
  sizeBytes: number;
  /** Its article count. */
  articles: number;
};

export type KeyboardImplementation =
  | "shell_shortcuts"
  | "vireth_keys";

/** A knowledge download's progress. */
export type KnowledgeProgress = {
  /** The pack's language code; "facts" for the facts database. */
  lang: string;
  /** Bytes done. */
  done: number;
  /** Bytes in all. */
  total: number;
};

/** What is installed, offered and running. */
export type KnowledgeStatus = {
  /** When the installed facts database was built. */
  factsBuilt: string | null;
  /** The installed packs. */
  packs: InstalledPack[];
  /** What the update server offered at the last look. */
  available: AvailablePack[];
  /** The download running now. */
  downloading: KnowledgeProgress | null;
  /** The last error. */
  lastError: string | null;
};

export type LLMPrompt = {
  id: string;
  name: string;
  prompt: string;
  /** True for the built-in modes seeded from the built-in mode list. */
  is_builtin?: boolean;
  /** Whether this prompt is sent to the post-processing model at all; only the Raw mode sets it to false. */
  uses_llm?: boolean;
};

/** Where the running copy sits. */
export type LocationKind =
  | "applications"
  | "disk_image"
  | "translocated"
  | "elsewhere";

export type LogLevel =
  | "trace"
  | "debug"
  | "info"
  | "warn"
  | "error";

/** The machine check's result. */
export type MachineCheck = {
  /** The facts read. */
  facts: MachineFacts;
  /** The verdict. */
  verdict: CheckVerdict;
  /** Ask for more free space before the AI editor download. */
  low_space: boolean;
};

/** What the machine check shows; each value null when it could not be read. */
export type MachineFacts = {
  /** The processor name. */
  processor: string | null;
  /** Physical cores. */
  cores: number | null;
  /** Whole gigabytes of memory (binary). */
  memory_gb: number | null;
  /** The system name and version. */
  system: string | null;
  /** Whole gigabytes free where the AI editor would go (decimal). */
  free_gb: number | null;
};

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

/** The microphone permission as the first run needs it. */
export type MicrophoneAccess =
  | "granted"
  | "not_determined"
  | "denied"
  | "unknown";

/** A model download's progress. */
export type ModelDownloadProgress = {
  bytes_done: number;
  bytes_total: number;
  /** Measured over the last 2 s. */
  speed_bps: number;
  /** Null unless the rolling median speed is stable. */
  eta_seconds: number | null;
  state: DownloadState;
};

/** The AI editor download's status. */
export type ModelDownloadStatus = {
  progress: ModelDownloadProgress;
  /** Set only after a failed run. */
  error: string | null;
};

/** One speech model known to the model manager. */
export type ModelInfo = {
  id: string;
  name: string;
  description: string;
  filename: string;
  source: ModelSource;
  size_mb: number;
  size_bytes: number;
  is_downloaded: boolean;
  is_downloading: boolean;
  partial_size: number;
  is_directory: boolean;
  engine_type: EngineType;
  accuracy_score: number;
  speed_score: number;
  supports_translation: boolean;
  is_recommended: boolean;
  supported_languages: string[];
  supports_language_selection: boolean;
  is_custom: boolean;
  supports_streaming: boolean;
  supports_language_detection: boolean;
  coming_soon: boolean;
  /** The speech engine choice this model stands for, if any. */
  engine: SpeechEngine | null;
};

/** Whether a speech model is loaded. */
export type ModelLoadStatus = {
  /** A model is loaded. */
  is_loaded: boolean;
  /** Its id. */
  current_model: string | null;
};

export type ModelSource =
  /** A catalogue model downloaded into the models folder. */
  | { Url: { url: string; sha256: string | null } }
  /** A file the user provided. */
  | "Local";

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

/** The state of the voice files. */
export type NaturalStatus =
  | "ready"
  | "not_installed";

export type OrtAcceleratorSetting =
  | "auto"
  | "cpu"
  | "cuda"
  | "directml"
  | "rocm";

/** Whether a command runs, for the overlay ("overlay-command"). */
export type OverlayCommand = {
  /** A spoken command or Talk request is running. */
  active: boolean;
  /** What it works on. */
  target?: string;
};

/** A command's outcome for the overlay ("overlay-command-result"). */
export type OverlayCommandResult = {
  /** The outcome's name. */
  code: string;
  /** The paste key's label. */
  paste_key: string;
  /** A name was left for the user to fill in. */
  left_name?: boolean;
  /** The steps done. */
  steps: OverlayCommandStep[];
  /** The command was said inside a dictation. */
  inline: boolean;
  /** Offer the undo hint. */
  undo_hint: boolean;
  /** The last of how many. */
  last_of?: number;
  /** Ask to check the language setting. */
  check_language: boolean;
  /** What was heard. */
  heard?: string;
  /** The command it may have been. */
  guess?: string;
  /** How many words. */
  words?: number;
  /** A name it concerns. */
  name?: string;
  /** A written e-mail's subject. */
  subject?: string;
  /** A written e-mail's recipient. */
  recipient?: string;
  /** Where the written text went. */
  to?: string;
  /** A written reply. */
  reply?: string;
  /** The format applied. */
  format?: string;
  /** The formats applied. */
  formats?: string[];
  /** The language it concerns. */
  language?: string;
  /** How many it concerns. */
  count?: number;
  /** What it concerns. */
  what?: string;
  /** It was read from a picture of the screen. */
  picture?: boolean;
};

/** A command's step for the overlay ("overlay-command-working"). */
export type OverlayCommandStep = {
  /** What the step does (its message code). */
  code: string;
  /** The language it works in. */
  language?: string;
  /** The words it acts on. */
  phrase?: string;
  /** How many it has done. */
  count?: number;
  /** The format it applies. */
  format?: string;
  /** How many it has to do. */
  total?: number;
};

/** What the overlay shows after learning from an edit ("overlay-learned"). */
export type OverlayLearned = {
  /** The words learned from the user's edit. */
  words: string[];
  /** Only the AI editor's wording was taken over, no dictionary word. */
  editor_only: boolean;
};

/** The overlay's notice of a mode switch ("overlay-mode-toast"). */
export type OverlayModeToast = {
  /** The mode switched to. */
  mode: string;
  /** How the switch stands. */
  status: string;
  /** A download's progress, when one runs. */
  percent?: number | null;
};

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

/** One permission switch's state. */
export type PermissionAccess =
  | "allowed"
  | "denied"
  | "unknown";

export type PostProcessProvider = {
  id: string;
  label: string;
  base_url: string;
  allow_base_url_edit?: boolean;
  models_endpoint?: string | null;
  supports_structured_output?: boolean;
};

/** A system privacy settings pane. */
export type PrivacyPane =
  | "microphone"
  | "accessibility";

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

/** A speech model download that failed ("model-download-failed"). */
export type SpeechDownloadFailure = {
  /** The model whose download failed. */
  model_id: string;
  /** Why. */
  error: string;
};

/** A speech model download's progress ("model-download-progress"). */
export type SpeechDownloadProgress = {
  /** The model being downloaded. */
  model_id: string;
  /** Bytes done. */
  downloaded: number;
  /** Bytes in all. */
  total: number;
  /** Done, from 0 to 100. */
  percentage: number;
};

export type SpeechEngine =
  | "english"
  | "english_light"
  | "many_languages"
  | "many_languages_extended";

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

/** A button's place on the screen, for the self-tests: logical points, top-left origin. */
export type TestRect = {
  /** The test id. */
  name: string;
  /** Left. */
  x: number;
  /** Top. */
  y: number;
  /** Width. */
  w: number;
  /** Height. */
  h: number;
};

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

/** The note shown once after an update. */
export type UpdatedNote = {
  /** The new version. */
  version: string;
  /** The release notes (Markdown) when the application installed the update itself; empty otherwise. */
  notes: string;
};

/** The reading voice on this computer. */
export type VoiceInfoPayload = {
  /** Whether the voice files are in place. */
  status: NaturalStatus;
  /** What keeps the voice from loading; null when it is ready. */
  problem: string | null;
  /** The last reading's time to its first sound, in ms of synthesis, once measured. */
  first_sound_ms: number | null;
  /** The default voice. */
  default_voice: string;
  /** Every voice offered, the default first. */
  voices: string[];
};

export type WeeklyRecapStats = {
  words_dictated: number;
  minutes_spoken: number;
  minutes_typing_estimate: number;
  multiplier: number | null;
  minutes_given_back: number | null;
  all_sessions_speech_measured: boolean;
};

/** The microphone permission switches of the other desktop platform. */
export type WindowsMicrophonePermissionStatus = {
  /** The platform has these switches. */
  supported: boolean;
  /** The system-wide switch. */
  overall_access: PermissionAccess;
  /** The device switch. */
  device_access: PermissionAccess;
  /** The switch for applications. */
  app_access: PermissionAccess;
  /** The switch for desktop applications. */
  desktop_app_access: PermissionAccess;
};

/** What an export of the dictionary hands to the window. */
export type WordsExport = {
  /** The words file's text. */
  text: string;
  /** How many words it holds. */
  count: number;
};

/** Home's card of what the user taught the application. */
export type YourVireth = {
  /** Words the user taught (fixed or added): distinct written forms. */
  words: number;
  /** The 3 newest of them, newest first. */
  latest: string[];
  /**
   * Checked dictations in the last 30 days (the newest 100 at most) and
   * how many were sent without a fix.
   */
  checked: number;
  clean: number;
  /** Shown from 20 checked dictations. */
  percent: number | null;
  /** The 30 days before, when they also had 20 checked dictations. */
  before_percent: number | null;
};

/**
 * E2: the zero-edit number, or None below 20 checked dictations in the
 * last 30 days (then Home shows nothing at all).
 */
export type ZeroEditStats = {
  /** Checked dictations in the window that were sent without a fix. */
  clean: number;
  /** Checked dictations in the window (at most 100). */
  checked: number;
  /** `clean` as a whole-number percentage of `checked`. */
  percent: number;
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
  /**
   * The third-party notices the build wrote into the resources: the licences of the libraries the
   * program links and of the data files it ships.
   */
  async getThirdPartyNotices(): Promise<CommandOutcome<string>> {
    return outcome(invoke<string>("get_third_party_notices", {}));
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
  /**
   * Opens the models folder, where a speech model file the user puts there is found (a build
   * without a download source offers it).
   */
  async openModelsFolder(): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("open_models_folder", {}));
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
  async initializeEnigo(): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("initialize_enigo", {}));
  },
  async initializeShortcuts(): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("initialize_shortcuts", {}));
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
  async changeAlwaysShowDockIconSetting(enabled: boolean): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("change_always_show_dock_icon_setting", { enabled }));
  },
  async changeAutostartSetting(enabled: boolean): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("change_autostart_setting", { enabled }));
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
  async changePostProcessEnabledSetting(enabled: boolean): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("change_post_process_enabled_setting", { enabled }));
  },
  async changeAiEditingOnSlowComputersSetting(enabled: boolean): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("change_ai_editing_on_slow_computers_setting", { enabled }));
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
  /** Switching Learn from my edits off stops every re-read at once. */
  async changeLearnFromEditsSetting(enabled: boolean): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("change_learn_from_edits_setting", { enabled }));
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
  async updateMicrophoneMode(alwaysOn: boolean): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("update_microphone_mode", { alwaysOn }));
  },
  async changeSoundThemeSetting(theme: string): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("change_sound_theme_setting", { theme }));
  },
  async changeOverlayPositionSetting(position: string): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("change_overlay_position_setting", { position }));
  },
  async changeOverlayStyleSetting(style: string): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("change_overlay_style_setting", { style }));
  },
  async changePasteMethodSetting(method: string): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("change_paste_method_setting", { method }));
  },
  async changeTypingToolSetting(tool: string): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("change_typing_tool_setting", { tool }));
  },
  async changeClipboardHandlingSetting(handling: string): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("change_clipboard_handling_setting", { handling }));
  },
  async changeAutoSubmitKeySetting(key: string): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("change_auto_submit_key_setting", { key }));
  },
  async changeEnglishStyleSetting(style: EnglishStyle): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("change_english_style_setting", { style }));
  },
  async changeTranscribeAcceleratorSetting(accelerator: TranscribeAcceleratorSetting): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("change_transcribe_accelerator_setting", { accelerator }));
  },
  async changeOrtAcceleratorSetting(accelerator: OrtAcceleratorSetting): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("change_ort_accelerator_setting", { accelerator }));
  },
  async setModelUnloadTimeout(timeout: ModelUnloadTimeout): Promise<null> {
    return invoke<null>("set_model_unload_timeout", { timeout });
  },
  async changeAudioFeedbackVolumeSetting(volume: number): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("change_audio_feedback_volume_setting", { volume }));
  },
  async changeSelectedLanguageSetting(language: string): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("change_selected_language_setting", { language }));
  },
  async changeWordCorrectionThresholdSetting(threshold: number): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("change_word_correction_threshold_setting", { threshold }));
  },
  async changeExtraRecordingBufferSetting(ms: number): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("change_extra_recording_buffer_setting", { ms }));
  },
  async changePasteDelayMsSetting(ms: number): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("change_paste_delay_ms_setting", { ms }));
  },
  async changeExternalScriptPathSetting(path: string | null): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("change_external_script_path_setting", { path }));
  },
  async updateCustomWords(words: string[]): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("update_custom_words", { words }));
  },
  async changeAppLanguageSetting(language: string): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("change_app_language_setting", { language }));
  },
  async changeWhatsNewLastSeenVersionSetting(version: string): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("change_whats_new_last_seen_version_setting", { version }));
  },
  async changeLastWeeklyRecapShownSetting(shownAt: number | null): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("change_last_weekly_recap_shown_setting", { shownAt }));
  },
  async changeTranscribeGpuDevice(device: number): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("change_transcribe_gpu_device", { device }));
  },
  async changeVoiceChoiceSetting(choice: string): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("change_voice_choice_setting", { choice }));
  },
  async setPostProcessSelectedPrompt(id: string): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("set_post_process_selected_prompt", { id }));
  },
  async setFirstName(name: string): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("set_first_name", { name }));
  },
  async setSelectedMicrophone(deviceName: string): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("set_selected_microphone", { deviceName }));
  },
  async setSelectedOutputDevice(deviceName: string): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("set_selected_output_device", { deviceName }));
  },
  async setClamshellMicrophone(deviceName: string): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("set_clamshell_microphone", { deviceName }));
  },
  async changeKeyboardImplementationSetting(implementation: string): Promise<CommandOutcome<ImplementationChangeResult>> {
    return outcome(invoke<ImplementationChangeResult>("change_keyboard_implementation_setting", { implementation }));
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
  async getMicrophoneMode(): Promise<CommandOutcome<boolean>> {
    return outcome(invoke<boolean>("get_microphone_mode", {}));
  },
  async getWindowsMicrophonePermissionStatus(): Promise<WindowsMicrophonePermissionStatus> {
    return invoke<WindowsMicrophonePermissionStatus>("get_windows_microphone_permission_status", {});
  },
  async openMicrophonePrivacySettings(): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("open_microphone_privacy_settings", {}));
  },
  async getAvailableMicrophones(): Promise<CommandOutcome<AudioDevice[]>> {
    return outcome(invoke<AudioDevice[]>("get_available_microphones", {}));
  },
  async getSelectedMicrophone(): Promise<CommandOutcome<string>> {
    return outcome(invoke<string>("get_selected_microphone", {}));
  },
  async getAvailableOutputDevices(): Promise<CommandOutcome<AudioDevice[]>> {
    return outcome(invoke<AudioDevice[]>("get_available_output_devices", {}));
  },
  async getSelectedOutputDevice(): Promise<CommandOutcome<string>> {
    return outcome(invoke<string>("get_selected_output_device", {}));
  },
  async getClamshellMicrophone(): Promise<CommandOutcome<string>> {
    return outcome(invoke<string>("get_clamshell_microphone", {}));
  },
  async playTestSound(soundType: string): Promise<null> {
    return invoke<null>("play_test_sound", { soundType });
  },
  async checkCustomSounds(): Promise<CustomSounds> {
    return invoke<CustomSounds>("check_custom_sounds", {});
  },
  async isRecording(): Promise<boolean> {
    return invoke<boolean>("is_recording", {});
  },
  async pauseRecording(bindingId: string): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("pause_recording", { bindingId }));
  },
  async resumeRecording(bindingId: string): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("resume_recording", { bindingId }));
  },
  async pauseActiveRecording(): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("pause_active_recording", {}));
  },
  async resumeActiveRecording(): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("resume_active_recording", {}));
  },
  async getAvailableModels(): Promise<CommandOutcome<ModelInfo[]>> {
    return outcome(invoke<ModelInfo[]>("get_available_models", {}));
  },
  async getModelInfo(modelId: string): Promise<CommandOutcome<ModelInfo | null>> {
    return outcome(invoke<ModelInfo | null>("get_model_info", { modelId }));
  },
  async downloadModel(modelId: string): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("download_model", { modelId }));
  },
  async deleteModel(modelId: string): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("delete_model", { modelId }));
  },
  async cancelDownload(modelId: string): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("cancel_download", { modelId }));
  },
  async setActiveModel(modelId: string): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("set_active_model", { modelId }));
  },
  async getCurrentModel(): Promise<CommandOutcome<string>> {
    return outcome(invoke<string>("get_current_model", {}));
  },
  async getTranscriptionModelStatus(): Promise<CommandOutcome<string | null>> {
    return outcome(invoke<string | null>("get_transcription_model_status", {}));
  },
  async isModelLoading(): Promise<CommandOutcome<boolean>> {
    return outcome(invoke<boolean>("is_model_loading", {}));
  },
  async rescanLocalModels(): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("rescan_local_models", {}));
  },
  async getModelLoadStatus(): Promise<CommandOutcome<ModelLoadStatus>> {
    return outcome(invoke<ModelLoadStatus>("get_model_load_status", {}));
  },
  async unloadModelManually(): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("unload_model_manually", {}));
  },
  async startEditorModelDownload(): Promise<CommandOutcome<ModelDownloadStatus>> {
    return outcome(invoke<ModelDownloadStatus>("start_editor_model_download", {}));
  },
  async pauseEditorModelDownload(): Promise<CommandOutcome<ModelDownloadStatus>> {
    return outcome(invoke<ModelDownloadStatus>("pause_editor_model_download", {}));
  },
  async resumeEditorModelDownload(): Promise<CommandOutcome<ModelDownloadStatus>> {
    return outcome(invoke<ModelDownloadStatus>("resume_editor_model_download", {}));
  },
  async getEditorModelDownloadStatus(): Promise<CommandOutcome<ModelDownloadStatus>> {
    return outcome(invoke<ModelDownloadStatus>("get_editor_model_download_status", {}));
  },
  async getAiEditorSupport(): Promise<AiEditorSupportStatus> {
    return invoke<AiEditorSupportStatus>("get_ai_editor_support", {});
  },
  async getAiEditorOffer(): Promise<AiEditorOffer> {
    return invoke<AiEditorOffer>("get_ai_editor_offer", {});
  },
  async debugReplayWav(path: string): Promise<CommandOutcome<string>> {
    return outcome(invoke<string>("debug_replay_wav", { path }));
  },
  async changeBinding(id: string, binding: string): Promise<CommandOutcome<BindingResponse>> {
    return outcome(invoke<BindingResponse>("change_binding", { id, binding }));
  },
  async resetBinding(id: string): Promise<CommandOutcome<BindingResponse>> {
    return outcome(invoke<BindingResponse>("reset_binding", { id }));
  },
  async suspendBinding(id: string): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("suspend_binding", { id }));
  },
  async resumeBinding(id: string): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("resume_binding", { id }));
  },
  async startVirethKeysRecording(bindingId: string): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("start_vireth_keys_recording", { bindingId }));
  },
  async stopVirethKeysRecording(): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("stop_vireth_keys_recording", {}));
  },
  async getKeyboardImplementation(): Promise<string> {
    return invoke<string>("get_keyboard_implementation", {});
  },
  async getAvailableTypingTools(): Promise<string[]> {
    return invoke<string[]>("get_available_typing_tools", {});
  },
  async getAvailableAccelerators(): Promise<AvailableAccelerators> {
    return invoke<AvailableAccelerators>("get_available_accelerators", {});
  },
  async addPostProcessPrompt(name: string, prompt: string): Promise<CommandOutcome<LLMPrompt>> {
    return outcome(invoke<LLMPrompt>("add_post_process_prompt", { name, prompt }));
  },
  async updatePostProcessPrompt(id: string, name: string, prompt: string): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("update_post_process_prompt", { id, name, prompt }));
  },
  async deletePostProcessPrompt(id: string): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("delete_post_process_prompt", { id }));
  },
  async openSupportGuide(): Promise<null> {
    return invoke<null>("open_support_guide", {});
  },
  async markTalkTipShown(code: string, day: number): Promise<null> {
    return invoke<null>("mark_talk_tip_shown", { code, day });
  },
  async setFirstRunStep(step: FirstRunStep): Promise<null> {
    return invoke<null>("set_first_run_step", { step });
  },
  async setFirstRunTry(active: boolean): Promise<null> {
    return invoke<null>("set_first_run_try", { active });
  },
  async firstRunToggleRecording(): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("first_run_toggle_recording", {}));
  },
  async secureInputEnabled(): Promise<boolean> {
    return invoke<boolean>("secure_input_enabled", {});
  },
  async firstRunTryText(): Promise<CommandOutcome<string | null>> {
    return outcome(invoke<string | null>("first_run_try_text", {}));
  },
  async getFirstWords(): Promise<CommandOutcome<FirstWords | null>> {
    return outcome(invoke<FirstWords | null>("get_first_words", {}));
  },
  async firstRunEditorDownload(): Promise<CommandOutcome<ModelDownloadStatus>> {
    return outcome(invoke<ModelDownloadStatus>("first_run_editor_download", {}));
  },
  async firstRunDebugFlags(): Promise<string[]> {
    return invoke<string[]>("first_run_debug_flags", {});
  },
  async getMicrophoneAccess(): Promise<MicrophoneAccess> {
    return invoke<MicrophoneAccess>("get_microphone_access", {});
  },
  async openPrivacySettings(pane: PrivacyPane): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("open_privacy_settings", { pane }));
  },
  async askAccessibilityListing(): Promise<AccessibilityListing> {
    return invoke<AccessibilityListing>("ask_accessibility_listing", {});
  },
  async saveUpdatesEmail(email: string, firstName: string): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("save_updates_email", { email, firstName }));
  },
  async dismissEditorAha(): Promise<null> {
    return invoke<null>("dismiss_editor_aha", {});
  },
  async editorAhaSucceeded(): Promise<null> {
    return invoke<null>("editor_aha_succeeded", {});
  },
  async getEditorReminder(): Promise<EditorReminder> {
    return invoke<EditorReminder>("get_editor_reminder", {});
  },
  async snoozeEditorReminder(): Promise<null> {
    return invoke<null>("snooze_editor_reminder", {});
  },
  async openAiEditorSetup(): Promise<null> {
    return invoke<null>("open_ai_editor_setup", {});
  },
  async closeEditorNotice(): Promise<null> {
    return invoke<null>("close_editor_notice", {});
  },
  async aiEditorReady(): Promise<boolean> {
    return invoke<boolean>("ai_editor_ready", {});
  },
  async getStartedMark(item: GetStartedItem): Promise<null> {
    return invoke<null>("get_started_mark", { item });
  },
  async getAiModesStatus(): Promise<AiModeBlock | null> {
    return invoke<AiModeBlock | null>("get_ai_modes_status", {});
  },
  async appLocation(): Promise<AppLocation> {
    return invoke<AppLocation>("app_location", {});
  },
  async declineMoveToApplications(): Promise<null> {
    return invoke<null>("decline_move_to_applications", {});
  },
  async moveToApplications(): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("move_to_applications", {}));
  },
  async triggerUpdateCheck(): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("trigger_update_check", {}));
  },
  async autoUpdateCheckNow(): Promise<CommandOutcome<AutoUpdateStatus>> {
    return outcome(invoke<AutoUpdateStatus>("auto_update_check_now", {}));
  },
  async autoUpdateStatus(): Promise<AutoUpdateStatus> {
    return invoke<AutoUpdateStatus>("auto_update_status", {});
  },
  async takeUpdatedNote(): Promise<UpdatedNote | null> {
    return invoke<UpdatedNote | null>("take_updated_note", {});
  },
  async rememberUpdateNotes(version: string, notes: string): Promise<null> {
    return invoke<null>("remember_update_notes", { version, notes });
  },
  async afterUpdateWarming(): Promise<boolean> {
    return invoke<boolean>("after_update_warming", {});
  },
  async installUpdateNow(): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("install_update_now", {}));
  },
  async overlayHoldResult(ms: number): Promise<null> {
    return invoke<null>("overlay_hold_result", { ms });
  },
  async getDictionary(): Promise<CommandOutcome<DictionaryRow[]>> {
    return outcome(invoke<DictionaryRow[]>("get_dictionary", {}));
  },
  async getDictionaryCount(): Promise<CommandOutcome<number>> {
    return outcome(invoke<number>("get_dictionary_count", {}));
  },
  async addDictionaryWord(word: string): Promise<CommandOutcome<number>> {
    return outcome(invoke<number>("add_dictionary_word", { word }));
  },
  async updateDictionaryEntry(id: number, heard: string | null, word: string): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("update_dictionary_entry", { id, heard, word }));
  },
  async deleteDictionaryEntry(id: number): Promise<CommandOutcome<DeletedEntry | null>> {
    return outcome(invoke<DeletedEntry | null>("delete_dictionary_entry", { id }));
  },
  async restoreDictionaryEntry(deleted: DeletedEntry): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("restore_dictionary_entry", { deleted }));
  },
  async exportDictionaryWords(): Promise<CommandOutcome<WordsExport>> {
    return outcome(invoke<WordsExport>("export_dictionary_words", {}));
  },
  async importDictionaryWords(text: string): Promise<CommandOutcome<ImportCounts>> {
    return outcome(invoke<ImportCounts>("import_dictionary_words", { text }));
  },
  async getFixPanel(entryId: number): Promise<CommandOutcome<FixPanelData | null>> {
    return outcome(invoke<FixPanelData | null>("get_fix_panel", { entryId }));
  },
  /**
   * The user tapped `heard` in a dictation and typed `right`: the pair is saved with the
   * dictionary's entry rules (a failure is an EntryError code) and the dictation is marked edited.
   * The save counts toward the zero-edit number only when a check that sees both outcomes
   * already looked at the dictation.
   */
  async saveWordFix(entryId: number | null, heard: string, right: string, sentenceStart: boolean, before: string | null, after: string | null): Promise<CommandOutcome<FixSaved>> {
    return outcome(invoke<FixSaved>("save_word_fix", { entryId, heard, right, sentenceStart, before, after }));
  },
  /**
   * Undo of a saved fix: removes the entry it created, or puts back the
   * word it replaced.
   */
  async undoWordFix(saved: FixSaved): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("undo_word_fix", { saved }));
  },
  /**
   * The overlay's proof line after Learn from my edits learned a word: its
   * Undo removes what that re-read learned (the dictation stays edited).
   */
  async undoLastLearned(): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("undo_last_learned", {}));
  },
  /**
   * On a word the dictionary changed: a pair is deleted; a written-only entry's sound-alike
   * change gets an exception for that heard form, and the word itself stays in the dictionary.
   */
  async dontChangeWord(change: AppliedChange): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("dont_change_word", { change }));
  },
  async getZeroEditStats(): Promise<CommandOutcome<ZeroEditStats | null>> {
    return outcome(invoke<ZeroEditStats | null>("get_zero_edit_stats", {}));
  },
  async getYourVireth(): Promise<CommandOutcome<YourVireth>> {
    return outcome(invoke<YourVireth>("get_your_vireth", {}));
  },
  /**
   * Settings > Dictionary and the permissions screen: whether Learn from my
   * edits can run on this computer.
   */
  async learnAvailable(): Promise<boolean> {
    return invoke<boolean>("learn_available", {});
  },
  async toggleCommandMode(): Promise<boolean> {
    return invoke<boolean>("toggle_command_mode", {});
  },
  async undoInserted(): Promise<boolean> {
    return invoke<boolean>("undo_inserted", {});
  },
  async knowledgeStatus(): Promise<KnowledgeStatus> {
    return invoke<KnowledgeStatus>("knowledge_status", {});
  },
  async knowledgeDownload(lang: string): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("knowledge_download", { lang }));
  },
  async knowledgeUpdate(): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("knowledge_update", {}));
  },
  async knowledgeRemove(lang: string): Promise<CommandOutcome<null>> {
    return outcome(invoke<null>("knowledge_remove", { lang }));
  },
  async answerCopy(id: number): Promise<boolean> {
    return invoke<boolean>("answer_copy", { id });
  },
  async answerCopySubject(id: number): Promise<boolean> {
    return invoke<boolean>("answer_copy_subject", { id });
  },
  async answerInsert(id: number): Promise<boolean> {
    return invoke<boolean>("answer_insert", { id });
  },
  async answerDiscard(): Promise<null> {
    return invoke<null>("answer_discard", {});
  },
  async answerMore(): Promise<null> {
    return invoke<null>("answer_more", {});
  },
  async answerChip(code: string, language: string | null): Promise<boolean> {
    return invoke<boolean>("answer_chip", { code, language });
  },
  async answerCardTyping(on: boolean): Promise<boolean> {
    return invoke<boolean>("answer_card_typing", { on });
  },
  async answerFollowUp(text: string): Promise<boolean> {
    return invoke<boolean>("answer_follow_up", { text });
  },
  async answerCardMic(): Promise<null> {
    return invoke<null>("answer_card_mic", {});
  },
  async askPageOpen(on: boolean): Promise<null> {
    return invoke<null>("ask_page_open", { on });
  },
  async askPageSend(text: string): Promise<boolean> {
    return invoke<boolean>("ask_page_send", { text });
  },
  async askPageNew(): Promise<null> {
    return invoke<null>("ask_page_new", {});
  },
  async askPageContinue(historyId: number): Promise<boolean> {
    return invoke<boolean>("ask_page_continue", { historyId });
  },
  async askPageMic(): Promise<null> {
    return invoke<null>("ask_page_mic", {});
  },
  async answerReplace(id: number): Promise<boolean> {
    return invoke<boolean>("answer_replace", { id });
  },
  async answerReopen(): Promise<null> {
    return invoke<null>("answer_reopen", {});
  },
  async answerSearchWeb(id: number): Promise<boolean> {
    return invoke<boolean>("answer_search_web", { id });
  },
  async answerTranslateOnline(): Promise<boolean> {
    return invoke<boolean>("answer_translate_online", {});
  },
  async answerInsertOption(index: number): Promise<boolean> {
    return invoke<boolean>("answer_insert_option", { index });
  },
  async answerText(id: number): Promise<string | null> {
    return invoke<string | null>("answer_text", { id });
  },
  async answerMinimise(): Promise<boolean> {
    return invoke<boolean>("answer_minimise", {});
  },
  async answerBringBack(): Promise<boolean> {
    return invoke<boolean>("answer_bring_back", {});
  },
  async answerUndoDiscard(): Promise<boolean> {
    return invoke<boolean>("answer_undo_discard", {});
  },
  async answerLookupOnline(): Promise<boolean> {
    return invoke<boolean>("answer_lookup_online", {});
  },
  async answerCardPointer(inside: boolean, clicked: boolean): Promise<null> {
    return invoke<null>("answer_card_pointer", { inside, clicked });
  },
  async answerCardTestRects(): Promise<TestRect[]> {
    return invoke<TestRect[]>("answer_card_test_rects", {});
  },
  async answerCardReportRects(seq: number, rects: TestRect[]): Promise<null> {
    return invoke<null>("answer_card_report_rects", { seq, rects });
  },
  async historyContinue(id: number): Promise<boolean> {
    return invoke<boolean>("history_continue", { id });
  },
  async historyInsert(id: number): Promise<boolean> {
    return invoke<boolean>("history_insert", { id });
  },
  async historyListen(id: number): Promise<boolean> {
    return invoke<boolean>("history_listen", { id });
  },
  async screenPermissionStatus(): Promise<string> {
    return invoke<string>("screen_permission_status", {});
  },
  async screenRequestPermission(): Promise<boolean> {
    return invoke<boolean>("screen_request_permission", {});
  },
  async screenOpenPermissionSettings(): Promise<boolean> {
    return invoke<boolean>("screen_open_permission_settings", {});
  },
  async voiceSpeak(id: number): Promise<boolean> {
    return invoke<boolean>("voice_speak", { id });
  },
  async voicePause(): Promise<boolean> {
    return invoke<boolean>("voice_pause", {});
  },
  async voiceResume(): Promise<boolean> {
    return invoke<boolean>("voice_resume", {});
  },
  async voiceNaturalInfo(): Promise<VoiceInfoPayload> {
    return invoke<VoiceInfoPayload>("voice_natural_info", {});
  },
  async voicePreview(text: string): Promise<boolean> {
    return invoke<boolean>("voice_preview", { text });
  },
  async voiceNaturalDownload(): Promise<boolean> {
    return invoke<boolean>("voice_natural_download", {});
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
  answerCardUpdate: typedEvent<AnswerCardUpdatePayload>("answer-card-update"),
  answerCardState: typedEvent<AnswerCardStatePayload>("answer-card-state"),
  overlayLearned: typedEvent<OverlayLearned>("overlay-learned"),
  overlayCommand: typedEvent<OverlayCommand>("overlay-command"),
  overlayCommandWorking: typedEvent<OverlayCommandStep>("overlay-command-working"),
  overlayCommandResult: typedEvent<OverlayCommandResult>("overlay-command-result"),
  overlayModeToast: typedEvent<OverlayModeToast>("overlay-mode-toast"),
  modelDownloadProgress: typedEvent<SpeechDownloadProgress>("model-download-progress"),
  modelDownloadFailed: typedEvent<SpeechDownloadFailure>("model-download-failed"),
  editorModelDownloadProgress: typedEvent<ModelDownloadProgress>("editor-model-download-progress"),
  knowledgeProgress: typedEvent<KnowledgeProgress>("knowledge-progress"),
};

/** The payload of each typed event, by the event's name. */
export type EventPayloads = {
  "history-update-payload": HistoryUpdatePayload;
  "stream-text-event": StreamTextEvent;
  "stream-phase-event": StreamPhaseEvent;
  "answer-card-update": AnswerCardUpdatePayload;
  "answer-card-state": AnswerCardStatePayload;
  "overlay-learned": OverlayLearned;
  "overlay-command": OverlayCommand;
  "overlay-command-working": OverlayCommandStep;
  "overlay-command-result": OverlayCommandResult;
  "overlay-mode-toast": OverlayModeToast;
  "model-download-progress": SpeechDownloadProgress;
  "model-download-failed": SpeechDownloadFailure;
  "editor-model-download-progress": ModelDownloadProgress;
  "knowledge-progress": KnowledgeProgress;
};
