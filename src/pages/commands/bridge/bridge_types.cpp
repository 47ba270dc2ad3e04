// The bridge types by name: owners' descriptions, and the shapes described here as field rows
// in the catalogue's type words.
#include "pages/commands/bridge/bridge_types.h"

#include <array>
#include <string>
#include <vector>

#include "core/catalog/catalog.h"
#include "core/machine_facts/facts_record.h"
#include "history/history_manager/recordings.h"
#include "history/history_manager/records.h"
#include "models/model_manager/model_info.h"
#include "models/model_download_manager/progress.h"
#include "transcription/transcription_manager/stream_events.h"
#include "core/settings/type_descriptions.h"
#include "shortcuts/shortcut/bindings/binding_response.h"

namespace vireth::commands {
namespace {

constexpr std::string_view kHere = "src/pages/commands/bridge/bridge_types.cpp";

struct FieldRow {
  std::string_view name;
  std::string_view type;  // type words
  std::string_view doc;
  bool may_be_absent = false;
  bool not_sent = false;
};

std::vector<FieldEntry> fields_of(std::span<const FieldRow> rows, TypeMap& map) {
  std::vector<FieldEntry> fields;
  for (const auto& row : rows) {
    // A word no owner describes stays a reference; the registry reports it as unregistered.
    auto type = parse_type_words(row.type, map, resolve_bridge_type);
    fields.push_back({std::string(row.name), row.may_be_absent, false, std::nullopt, std::string(row.doc),
                      type ? std::move(*type) : reference_to(type_key(row.type)), row.not_sent});
  }
  return fields;
}

TypeExpr record(TypeMap& map, std::string_view name, std::string_view doc, std::span<const FieldRow> rows,
                std::string_view source = kHere) {
  const auto key = type_key(name);
  return register_type(map, key, [&](TypeMap& m) {
    return NamedType{std::string(name), std::string(doc), std::nullopt, key, std::string(source),
                     RecordShape{std::string(name), fields_of(rows, m)}};
  });
}

template <class E, std::size_t N>
std::array<std::string_view, N> names_of(std::string_view (*name)(E)) {
  std::array<std::string_view, N> out;
  for (std::size_t i = 0; i < N; ++i) out[i] = name(static_cast<E>(i));
  return out;
}

// ---- Shapes given as field rows ----

// The answer card's events (built by assistant/answer_card/card_state.cpp).
constexpr FieldRow kAnswerCardTurn[] = {{"id", "uint64", "The request number of the exchange."},
                                        {"question", "string", "What was asked."},
                                        {"answer", "string", "What was answered."}};
constexpr FieldRow kAnswerCardNotice[] = {
    {"kind", "string", "\"screen_permission\", \"translation_not_ready\" or \"screen_private\"."},
    {"language", "string", "The language the translation waits for (translation_not_ready only).", true}};
constexpr FieldRow kAnswerCardUpdatePayload[] = {
    {"id", "uint64", "The answer's number, which the answer commands take; a new id starts a fresh view."},
    {"question", "string", "What was asked."},
    {"answer", "string", "The answer so far (light Markdown)."},
    {"done", "boolean", "The answer is complete."},
    {"thread", "list of AnswerCardTurn", "The earlier exchanges of the conversation, oldest first."},
    {"note", "string", "\"check_facts\" or \"no_internet\".", true},
    {"options", "list of string", "Reply options.", true},
    {"notice", "AnswerCardNotice", "The card shows this notice instead of an answer.", true},
    {"source", "string", "What the question was about: \"screen\", \"highlight\" or \"last_paste\".", true},
    {"searchable", "boolean", "False hides the web search (absent counts as true)."},
    {"title", "string", "The pill's title.", true},
    {"hint", "string", "A hint code.", true},
    {"lookup", "boolean", "An online look-up link exists.", true},
    {"inline_notice", "string", "A short notice code (\"not_heard\").", true},
    {"subject", "string", "The subject line of a written e-mail.", true},
    {"replace", "boolean", "Offer replacing the selection instead of inserting.", true},
    {"kind", "string", "The kind of task the answer is.", true},
    {"chips", "list of string", "The follow-up chip codes offered.", true},
    {"translate_to", "list of string", "The languages the Translate chip offers.", true}};
constexpr FieldRow kAnswerCardStatePayload[] = {
    {"state", "string", "\"open\", \"minimised\", \"discarded\" or \"closed\"."},
    {"title", "string", "The pill's title.", true},
    {"hint", "string", "\"first_minimise\" the first time the card is minimised.", true}};
// The speech model download's events (models/model_manager/speech_download.cpp and the download
// command).
constexpr FieldRow kSpeechDownloadProgress[] = {{"model_id", "string", "The model being downloaded."},
                                                {"downloaded", "uint64", "Bytes done."},
                                                {"total", "uint64", "Bytes in all."},
                                                {"percentage", "float64", "Done, from 0 to 100."}};
constexpr FieldRow kSpeechDownloadFailure[] = {{"model_id", "string", "The model whose download failed."},
                                               {"error", "string", "Why."}};
// The overlay's events with a record payload.
constexpr FieldRow kOverlayLearned[] = {
    {"words", "list of string", "The words learned from the user's edit."},
    {"editor_only", "boolean", "Only the AI editor's wording was taken over, no dictionary word."}};
constexpr FieldRow kOverlayCommandStep[] = {
    {"code", "string", "What the step does (its message code)."},
    {"language", "string", "The language it works in.", true},
    {"phrase", "string", "The words it acts on.", true},
    {"count", "uint64", "How many it has done.", true},
    {"format", "string", "The format it applies.", true},
    {"total", "uint64", "How many it has to do.", true}};
constexpr FieldRow kOverlayCommandResult[] = {
    {"code", "string", "The outcome's name."},
    {"paste_key", "string", "The paste key's label."},
    {"left_name", "boolean", "A name was left for the user to fill in.", true},
    {"steps", "list of OverlayCommandStep", "The steps done."},
    {"inline", "boolean", "The command was said inside a dictation."},
    {"undo_hint", "boolean", "Offer the undo hint."},
    {"last_of", "uint64", "The last of how many.", true},
    {"check_language", "boolean", "Ask to check the language setting."},
    {"heard", "string", "What was heard.", true},
    {"guess", "string", "The command it may have been.", true},
    {"words", "uint64", "How many words.", true},
    {"name", "string", "A name it concerns.", true},
    {"subject", "string", "A written e-mail's subject.", true},
    {"recipient", "string", "A written e-mail's recipient.", true},
    {"to", "string", "Where the written text went.", true},
    {"reply", "string", "A written reply.", true},
    {"format", "string", "The format applied.", true},
    {"formats", "list of string", "The formats applied.", true},
    {"language", "string", "The language it concerns.", true},
    {"count", "uint64", "How many it concerns.", true},
    {"what", "string", "What it concerns.", true},
    {"picture", "boolean", "It was read from a picture of the screen.", true}};
constexpr FieldRow kOverlayModeToast[] = {{"mode", "string", "The mode switched to."},
                                          {"status", "string", "How the switch stands."},
                                          {"percent", "uint64 or null", "A download's progress, when one runs.", true}};
constexpr FieldRow kOverlayCommand[] = {
    {"active", "boolean", "A spoken command or Talk request is running."},
    {"target", "string", "What it works on.", true}};

constexpr FieldRow kAccessibilityListing[] = {
    {"prompted", "boolean", "The system showed its own Accessibility prompt (which opens the settings pane itself)."}};
constexpr FieldRow kAiEditorOffer[] = {
    {"os_supported", "boolean", "The operating system can run the local AI editor."},
    {"light_tier", "boolean", "Not enough memory for the editor."},
    {"speech_speed", "float64 or null",
     "The selected speech engine's stable single-pass speed here (audio seconds per compute second); null until measured."},
    {"predicted_slow", "boolean or null", "Whether that speed predicts the editor too slow; null when not measured."},
    {"download_speed_bps", "float64 or null",
     "The stable speed in bytes per second of the speech engine download that just ran; null when none ran or it was not stable."},
    {"editor_bytes_to_download", "float64", "What the AI editor download still has to fetch."},
    {"check", "MachineCheck", "This computer's facts and the verdict drawn from them."}};
constexpr FieldRow kAiEditorSupportStatus[] = {{"supported", "boolean", "It can."},
                                               {"reason", "string or null", "Why not, when it cannot."},
                                               {"os_version", "string or null", "The operating system version read."}};
constexpr FieldRow kAppLocation[] = {
    {"kind", "LocationKind", "Where the running copy sits."},
    {"offer_move", "boolean", "Show the offer to move the application."},
    {"replaces_existing", "boolean", "A copy already sits where moving would put it; moving replaces it."}};
constexpr FieldRow kAppliedChange[] = {
    {"entry_id", "int64", "The dictionary entry that made it."},
    {"heard", "string", "What the text said before (the words replaced, as written)."},
    {"wrote", "string", "What the dictionary wrote."},
    {"fuzzy", "boolean", "True: a right-only entry's fuzzy match; false: a pair."}};
constexpr FieldRow kAudioDevice[] = {{"index", "string", "The device's index, as text."},
                                     {"name", "string", "Its name."},
                                     {"is_default", "boolean", "It is the system's default device."}};
constexpr FieldRow kAutoUpdateStatus[] = {{"state", "AutoUpdateState", "The state."},
                                          {"version", "string or null", "The version concerned, when there is one."}};
constexpr FieldRow kAvailableAccelerators[] = {
    {"transcribe", "list of string", "The TranscribeAcceleratorSetting values offered."},
    {"ort", "list of string", "The OrtAcceleratorSetting values offered."},
    {"gpu_devices", "list of GpuDeviceOption", "The GPU devices found."}};
constexpr FieldRow kAvailablePack[] = {{"lang", "string", "Its language code."},
                                       {"built", "string", "When it was built."},
                                       {"sizeBytes", "uint64", "Its download size."}};
constexpr FieldRow kCustomSounds[] = {{"start", "boolean", "The custom start sound file exists."},
                                      {"stop", "boolean", "The custom stop sound file exists."}};
constexpr FieldRow kDeletedEntry[] = {{"entry", "DictionaryEntry", "The entry."},
                                      {"never", "list of string", "Its \"never change\" exceptions, restored with it."}};
constexpr FieldRow kDictionaryEntry[] = {
    {"id", "int64", "Its id."},
    {"wrong", "string or null", "The form the speech engine wrote, lowercase; null for a right-only entry."},
    {"right", "string", "The form to write."},
    {"language", "string or null", "The language of the dictation it came from; null: any."},
    {"source", "EntrySource", "Where it came from."},
    {"created_at", "int64", "When it was made (Unix seconds)."},
    {"times_applied", "int64", "How often it changed a dictation."},
    {"last_applied_at", "int64 or null", "When it last did (Unix seconds)."}};
constexpr FieldRow kDictionaryRow[] = {{"entry", "DictionaryEntry", "The entry."},
                                       {"editor_only", "boolean", "Only the AI editor sees this pair."}};
constexpr FieldRow kEditorReminder[] = {{"applies", "boolean", "The reminders apply."},
                                        {"show", "boolean", "Home's card shows."}};
constexpr FieldRow kFirstWords[] = {{"text", "string", "The sentence."},
                                    {"timestamp", "int64", "When it was said (Unix seconds)."}};
constexpr FieldRow kFixPanelData[] = {
    {"text", "string", "The text Vireth delivered (the AI editor's version when it ran)."},
    {"changes", "list of AppliedChange", "The words the dictionary changed in it (marked in the panel)."}};
constexpr FieldRow kFixSaved[] = {
    {"dictionary_id", "int64", ""},
    {"word", "string", "The word as stored (the proof line's [word])."},
    {"editor_only", "boolean",
     "Add-on 1b: the heard form is ordinary words, so only the AI editor\nuses it (and no engine hint covers it): the "
     "AI-editing proof line."},
    {"created", "boolean",
     "For Undo: the entry did not exist before this fix (Undo deletes it);\notherwise its previous right form (Undo "
     "restores it)."},
    {"previous_word", "string or null", ""}};
constexpr FieldRow kGpuDeviceOption[] = {{"id", "int32", "The device number, as change_transcribe_gpu_device takes it."},
                                         {"name", "string", "Its name."},
                                         {"total_vram_mb", "uint64", "Its memory in MB."}};
constexpr FieldRow kImplementationChangeResult[] = {
    {"success", "boolean", "The change succeeded."},
    {"reset_bindings", "list of string", "Ids of the bindings put back to their defaults for the new back end."}};
constexpr FieldRow kImportCounts[] = {{"added", "uint32", "Entries added."}, {"skipped", "uint32", "Entries skipped."}};
constexpr FieldRow kInstalledPack[] = {{"lang", "string", "Its language code."},
                                       {"built", "string", "When it was built."},
                                       {"sizeBytes", "uint64", "Its size."},
                                       {"articles", "uint64", "Its article count."}};
constexpr FieldRow kKnowledgeProgress[] = {
    {"lang", "string", "The pack's language code; \"facts\" for the facts database."},
    {"done", "uint64", "Bytes done."},
    {"total", "uint64", "Bytes in all."}};
constexpr FieldRow kKnowledgeStatus[] = {
    {"factsBuilt", "string or null", "When the installed facts database was built."},
    {"packs", "list of InstalledPack", "The installed packs."},
    {"available", "list of AvailablePack", "What the update server offered at the last look."},
    {"downloading", "KnowledgeProgress or null", "The download running now."},
    {"lastError", "string or null", "The last error."}};
constexpr FieldRow kMachineCheck[] = {{"facts", "MachineFacts", "The facts read."},
                                      {"verdict", "CheckVerdict", "The verdict."},
                                      {"low_space", "boolean", "Ask for more free space before the AI editor download."}};
constexpr FieldRow kMachineFacts[] = {
    {"processor", "string or null", "The processor name."},
    {"cores", "uint32 or null", "Physical cores."},
    {"memory_gb", "uint32 or null", "Whole gigabytes of memory (binary)."},
    {"system", "string or null", "The system name and version."},
    {"free_gb", "uint32 or null", "Whole gigabytes free where the AI editor would go (decimal)."},
    {"free_bytes", "uint64", "Free bytes, for the low-space rule.", false, true}};
constexpr FieldRow kModelLoadStatus[] = {{"is_loaded", "boolean", "A model is loaded."},
                                         {"current_model", "string or null", "Its id."}};
constexpr FieldRow kTestRect[] = {{"name", "string", "The test id."},
                                  {"x", "float64", "Left."},
                                  {"y", "float64", "Top."},
                                  {"w", "float64", "Width."},
                                  {"h", "float64", "Height."}};
constexpr FieldRow kUpdatedNote[] = {
    {"version", "string", "The new version."},
    {"notes", "string", "The release notes (Markdown) when the application installed the update itself; empty otherwise."}};
constexpr FieldRow kVoiceInfoPayload[] = {
    {"status", "NaturalStatus", "Whether the voice files are in place."},
    {"problem", "string or null", "What keeps the voice from loading; null when it is ready."},
    {"first_sound_ms", "uint64 or null", "The last reading's time to its first sound, in ms of synthesis, once measured."},
    {"default_voice", "string", "The default voice."},
    {"voices", "list of string", "Every voice offered, the default first."}};
constexpr FieldRow kWindowsMicrophonePermissionStatus[] = {
    {"supported", "boolean", "The platform has these switches."},
    {"overall_access", "PermissionAccess", "The system-wide switch."},
    {"device_access", "PermissionAccess", "The device switch."},
    {"app_access", "PermissionAccess", "The switch for applications."},
    {"desktop_app_access", "PermissionAccess", "The switch for desktop applications."}};
constexpr FieldRow kWordsExport[] = {{"text", "string", "The words file's text."},
                                     {"count", "uint32", "How many words it holds."}};
constexpr FieldRow kYourVireth[] = {
    {"words", "int64", "Words the user taught (fixed or added): distinct written forms."},
    {"latest", "list of string", "The 3 newest of them, newest first."},
    {"checked", "int64", "Checked dictations in the last 30 days (the newest 100 at most) and\nhow many were sent without a fix."},
    {"clean", "int64", ""},
    {"percent", "int64 or null", "Shown from 20 checked dictations."},
    {"before_percent", "int64 or null", "The 30 days before, when they also had 20 checked dictations."}};
constexpr FieldRow kZeroEditStats[] = {{"clean", "int64", "Checked dictations in the window that were sent without a fix."},
                                       {"checked", "int64", "Checked dictations in the window (at most 100)."},
                                       {"percent", "int64", "`clean` as a whole-number percentage of `checked`."}};
constexpr FieldRow kModelInfo[] = {
    {"id", "string", ""},           {"name", "string", ""},
    {"description", "string", ""},  {"filename", "string", ""},
    {"source", "ModelSource", ""},  {"size_mb", "uint64", ""},
    {"size_bytes", "uint64", ""},   {"is_downloaded", "boolean", ""},
    {"is_downloading", "boolean", ""}, {"partial_size", "uint64", ""},
    {"is_directory", "boolean", ""}, {"engine_type", "EngineType", ""},
    {"accuracy_score", "float32", ""}, {"speed_score", "float32", ""},
    {"supports_translation", "boolean", ""}, {"is_recommended", "boolean", ""},
    {"supported_languages", "list of string", ""}, {"supports_language_selection", "boolean", ""},
    {"is_custom", "boolean", ""},   {"supports_streaming", "boolean", ""},
    {"supports_language_detection", "boolean", ""}, {"coming_soon", "boolean", ""},
    {"engine", "SpeechEngine or null", "The speech engine choice this model stands for, if any."}};
constexpr FieldRow kModelDownloadProgress[] = {
    {"bytes_done", "uint64", ""},
    {"bytes_total", "uint64", ""},
    {"speed_bps", "uint64", "Measured over the last 2 s."},
    {"eta_seconds", "uint64 or null", "Null unless the rolling median speed is stable."},
    {"state", "DownloadState", ""}};
constexpr FieldRow kModelDownloadStatus[] = {{"progress", "ModelDownloadProgress", ""},
                                             {"error", "string or null", "Set only after a failed run."}};
constexpr FieldRow kModelSourceUrl[] = {{"url", "string", ""}, {"sha256", "string or null", ""}};

// ---- Enumerations given as strings ----

constexpr std::string_view kAutoUpdateState[] = {"off",         "idle",  "checking",  "upToDate",
                                                 "downloading", "ready", "available", "installing"};
constexpr std::string_view kAutoUpdateStateDocs[] = {
    "", "", "", "", "", "Downloaded and verified; installs at the next quiet moment.",
    "The application cannot install it on its own: About offers it.", ""};
constexpr std::string_view kEntrySource[] = {"fix", "added", "learned", "migrated"};
constexpr std::string_view kEntrySourceDocs[] = {"The Fix panel.", "Add a word in the Dictionary settings.",
                                                 "Learning from edits.", "The older custom-words list, moved once."};
constexpr std::string_view kGetStartedItem[] = {"dictated", "switched_mode", "opened_history", "dismissed", "all_set_shown"};
constexpr std::string_view kLocationKind[] = {"applications", "disk_image", "translocated", "elsewhere"};
constexpr std::string_view kMicrophoneAccess[] = {"granted", "not_determined", "denied", "unknown"};
constexpr std::string_view kNaturalStatus[] = {"ready", "not_installed"};
constexpr std::string_view kPermissionAccess[] = {"allowed", "denied", "unknown"};
constexpr std::string_view kPrivacyPane[] = {"microphone", "accessibility"};

TypeExpr ai_mode_block(TypeMap& map) {
  const auto key = type_key("AiModeBlock");
  return register_type(map, key, [&](TypeMap& m) {
    static constexpr FieldRow percent[] = {{"percent", "uint8", "Of the editor's bytes on disk."}};
    static constexpr FieldRow code[] = {{"code", "string", "The code of the editor's unavailability."}};
    EnumShape shape{"AiModeBlock", key, {}, EnumForm::internally_tagged, "kind"};
    shape.variants.push_back({"downloading", "The editor is on its way.", std::nullopt, false, "", fields_of(percent, m)});
    shape.variants.push_back({"not_set_up", "Never downloaded, skipped or paused, or not configured."});
    shape.variants.push_back({"too_slow", "Measured or predicted too slow here, and not chosen anyway."});
    shape.variants.push_back({"other", "Any other reason.", std::nullopt, false, "", fields_of(code, m)});
    return NamedType{"AiModeBlock", "How a mode that uses the AI editor stands when the editor cannot run for it.",
                     std::nullopt, key, "src/models/llm_client/ai_mode_block.h", std::move(shape)};
  });
}

TypeExpr model_source(TypeMap& map) {
  const auto key = type_key("ModelSource");
  return register_type(map, key, [&](TypeMap& m) {
    EnumShape shape{"ModelSource", key, {}, EnumForm::externally_tagged, ""};
    shape.variants.push_back({"Url", "A catalogue model downloaded into the models folder.", std::nullopt, false, "",
                              fields_of(kModelSourceUrl, m)});
    shape.variants.push_back({"Local", "A file the user provided."});
    return NamedType{"ModelSource", "", std::nullopt, key, "src/models/model_manager/model_info.h", std::move(shape)};
  });
}

// Settings types are described with AppSettings, which uses them all.
TypeExpr settings_type(TypeMap& map, std::string_view name) {
  settings::describe_type_app_settings(map);
  return reference_to(type_key(name));
}

// The live-transcription event types are described together.
TypeExpr stream_type(TypeMap& map, std::string_view name) {
  transcription::describe_stream_types(map);
  return reference_to(type_key(name));
}

struct Describer {
  std::string_view name;
  TypeExpr (*describe)(TypeMap&, std::string_view name);
};

#define VIRETH_RECORD(Name, doc, source) \
  {#Name, [](TypeMap& m, std::string_view) { return record(m, #Name, doc, k##Name, source); }}
#define VIRETH_ENUM(Name, doc, docs) \
  {#Name, [](TypeMap& m, std::string_view) { return register_plain_enum(m, #Name, doc, kHere, k##Name, docs); }}
#define VIRETH_SETTINGS(Name) {#Name, settings_type}

const Describer kDescribers[] = {
    // 1 Settings and shared state
    VIRETH_SETTINGS(AppSettings), VIRETH_SETTINGS(AutoSubmitKey),
    {"CheckVerdict",
     [](TypeMap& m, std::string_view) {
       static const auto strings = names_of<machine_facts::CheckVerdict, 5>(machine_facts::wire_name);
       return register_plain_enum(m, "CheckVerdict", "The machine check's one verdict.", "src/core/machine_facts/facts_record.h",
                                  strings);
     }},
    VIRETH_SETTINGS(ClipboardHandling), VIRETH_SETTINGS(DecodeCost), VIRETH_SETTINGS(DecodeCostTable),
    VIRETH_SETTINGS(DictationCuts), VIRETH_SETTINGS(EditorSpeed), VIRETH_SETTINGS(EnglishStyle),
    VIRETH_SETTINGS(FirstRunStep), VIRETH_SETTINGS(FirstRunTryResult), VIRETH_SETTINGS(GetStarted),
    VIRETH_SETTINGS(KeyboardImplementation), VIRETH_SETTINGS(LLMPrompt), VIRETH_SETTINGS(LogLevel),
    VIRETH_RECORD(MachineCheck, "The machine check's result.", "src/core/machine_facts/facts_record.h"),
    VIRETH_RECORD(MachineFacts, "What the machine check shows; each value null when it could not be read.",
                  "src/core/machine_facts/facts_record.h"),
    VIRETH_SETTINGS(MeasuredTranscriptionSpeed), VIRETH_SETTINGS(ModelUnloadTimeout),
    VIRETH_SETTINGS(OrtAcceleratorSetting), VIRETH_SETTINGS(OverlayPosition), VIRETH_SETTINGS(OverlayStyle),
    VIRETH_SETTINGS(PasteMethod), VIRETH_SETTINGS(PrivateText), VIRETH_SETTINGS(RecordingRetentionPeriod),
    VIRETH_SETTINGS(SecretMap), VIRETH_SETTINGS(ShortcutBinding), VIRETH_SETTINGS(SoundTheme),
    VIRETH_SETTINGS(TranscribeAcceleratorSetting), VIRETH_SETTINGS(TypingTool),
    // 5 Transcription management
    VIRETH_RECORD(AvailableAccelerators, "The accelerators and GPU devices this build can use.", kHere),
    {"DownloadState",
     [](TypeMap& m, std::string_view) {
       static const auto strings = names_of<model_download::DownloadState, 9>(model_download::download_state_name);
       return register_plain_enum(m, "DownloadState", "", "src/models/model_download_manager/progress.h", strings);
     }},
    {"EngineType",
     [](TypeMap& m, std::string_view) {
       static const auto strings = names_of<catalog::EngineType, 8>(catalog::engine_type_name);
       return register_plain_enum(m, "EngineType", "", "src/core/catalog/catalog.h", strings);
     }},
    VIRETH_RECORD(GpuDeviceOption, "One GPU device.", kHere),
    VIRETH_RECORD(ModelDownloadProgress, "A model download's progress.", "src/models/model_download_manager/progress.h"),
    VIRETH_RECORD(ModelDownloadStatus, "The AI editor download's status.", "src/models/model_download_manager/editor_download.h"),
    VIRETH_RECORD(ModelInfo, "One speech model known to the model manager.", "src/models/model_manager/model_info.h"),
    {"ModelSource", [](TypeMap& m, std::string_view) { return model_source(m); }},
    VIRETH_RECORD(SpeechDownloadFailure, "A speech model download that failed (\"model-download-failed\").", kHere),
    VIRETH_RECORD(SpeechDownloadProgress, "A speech model download's progress (\"model-download-progress\").", kHere),
    {"SpeechEngine",
     [](TypeMap& m, std::string_view) {
       static const auto strings = names_of<model::SpeechEngine, 4>(model::speech_engine_name);
       return register_plain_enum(m, "SpeechEngine", "", "src/models/model_manager/model_info.h", strings);
     }},
    VIRETH_SETTINGS(SpeechEngineChoice),
    {"StreamPhase", stream_type},
    {"StreamPhaseEvent", stream_type},
    {"StreamTextEvent", stream_type},
    {"StreamWorkKind", stream_type},
    // 8 Dictation pipeline and output
    {"AiModeBlock", [](TypeMap& m, std::string_view) { return ai_mode_block(m); }},
    // 9 Shortcuts and hotkeys
    {"BindingResponse", [](TypeMap& m, std::string_view) { return shortcut::describe_type_binding_response(m); }},
    VIRETH_RECORD(ImplementationChangeResult, "The result of changing the keyboard-shortcut back end.", kHere),
    // 10 Application shell and start-up
    VIRETH_RECORD(AccessibilityListing, "What ask_accessibility_listing saw.", kHere),
    VIRETH_RECORD(AiEditorOffer, "What the first run's AI editor screen needs to choose what to show.", kHere),
    VIRETH_RECORD(AppLocation, "Where the application runs from, for the first run and About.", kHere),
    VIRETH_RECORD(EditorReminder, "Home's AI editor card and the overlay's AI editor notice.", kHere),
    VIRETH_RECORD(FirstWords, "The first sentence said on the Try screen and when; never logged.", kHere),
    VIRETH_ENUM(GetStartedItem, "One item of Home's \"Get started\" card, or the card's own state.", {}),
    VIRETH_ENUM(LocationKind, "Where the running copy sits.", {}),
    VIRETH_ENUM(MicrophoneAccess, "The microphone permission as the first run needs it.", {}),
    VIRETH_ENUM(PrivacyPane, "A system privacy settings pane.", {}),
    // 11 Command surface
    VIRETH_RECORD(AudioDevice, "One audio input or output device.", kHere),
    VIRETH_RECORD(CustomSounds, "Which custom feedback sounds exist.", kHere),
    VIRETH_RECORD(ModelLoadStatus, "Whether a speech model is loaded.", kHere),
    VIRETH_ENUM(PermissionAccess, "One permission switch's state.", {}),
    VIRETH_RECORD(WindowsMicrophonePermissionStatus, "The microphone permission switches of the other desktop platform.",
                  kHere),
    // 13 Windows, tray and updates
    VIRETH_ENUM(AutoUpdateState, "What About shows of the self-update.", kAutoUpdateStateDocs),
    VIRETH_RECORD(AutoUpdateStatus, "The self-update status.", kHere),
    VIRETH_RECORD(UpdatedNote, "The note shown once after an update.", kHere),
    // 12 Overlay
    VIRETH_RECORD(OverlayCommand, "Whether a command runs, for the overlay (\"overlay-command\").", kHere),
    VIRETH_RECORD(OverlayCommandResult, "A command's outcome for the overlay (\"overlay-command-result\").", kHere),
    VIRETH_RECORD(OverlayCommandStep, "A command's step for the overlay (\"overlay-command-working\").", kHere),
    VIRETH_RECORD(OverlayLearned, "What the overlay shows after learning from an edit (\"overlay-learned\").", kHere),
    VIRETH_RECORD(OverlayModeToast, "The overlay's notice of a mode switch (\"overlay-mode-toast\").", kHere),
    // 14 History and statistics
    {"DictationStats", [](TypeMap& m, std::string_view) { return history::describe_dictation_stats(m); }},
    {"HistoryEntry", [](TypeMap& m, std::string_view) { return history::describe_history_entry(m); }},
    {"HistoryUpdatePayload", [](TypeMap& m, std::string_view) { return history::describe_history_update_payload(m); }},
    {"PaginatedHistory", [](TypeMap& m, std::string_view) { return history::describe_paginated_history(m); }},
    {"RecordingsFootprint", [](TypeMap& m, std::string_view) { return history::describe_recordings_footprint(m); }},
    {"RecoverySession", [](TypeMap& m, std::string_view) { return history::describe_recovery_session(m); }},
    {"StoredRecordingLength", [](TypeMap& m, std::string_view) { return history::describe_stored_recording_length(m); }},
    {"WeeklyRecapStats", [](TypeMap& m, std::string_view) { return history::describe_weekly_recap_stats(m); }},
    // 15 Personal dictionary and learning from edits
    VIRETH_RECORD(AppliedChange, "One change that the personal dictionary made to a dictation's text.", kHere),
    VIRETH_RECORD(DeletedEntry, "A deleted dictionary entry, kept for its Undo.", kHere),
    VIRETH_RECORD(DictionaryEntry, "One personal dictionary entry.", kHere),
    VIRETH_RECORD(DictionaryRow, "One dictionary entry as the Dictionary settings show it.", kHere),
    VIRETH_SETTINGS(DocsReaderState),
    {"EditorState", [](TypeMap& m, std::string_view) { return describe_type_editor_state(m); }},
    VIRETH_ENUM(EntrySource, "Where a dictionary entry came from.", kEntrySourceDocs),
    VIRETH_RECORD(FixPanelData, "What the Fix panel shows for one dictation.", kHere),
    VIRETH_RECORD(FixSaved, "What a saved fix did, for the proof line and its Undo.", kHere),
    VIRETH_RECORD(ImportCounts, "What an import of a words file did.", kHere),
    VIRETH_RECORD(WordsExport, "What an export of the dictionary hands to the window.", kHere),
    VIRETH_RECORD(YourVireth, "Home's card of what the user taught the application.", kHere),
    VIRETH_RECORD(ZeroEditStats,
                  "E2: the zero-edit number, or None below 20 checked dictations in the\nlast 30 days (then Home shows nothing at all).",
                  kHere),
    // 16 Language-model providers
    VIRETH_RECORD(AiEditorSupportStatus, "Whether this system can run the local AI editor.", kHere),
    VIRETH_SETTINGS(PostProcessProvider),
    // 22 Ask, answer card and screen reading
    VIRETH_RECORD(AnswerCardNotice, "A notice the answer card shows instead of an answer.", kHere),
    VIRETH_RECORD(AnswerCardStatePayload, "The answer card's display state (\"answer-card-state\").", kHere),
    VIRETH_RECORD(AnswerCardTurn, "One earlier exchange of the card's conversation.", kHere),
    VIRETH_RECORD(AnswerCardUpdatePayload, "The content of the answer card (\"answer-card-update\").", kHere),
    VIRETH_RECORD(TestRect, "A button's place on the screen, for the self-tests: logical points, top-left origin.", kHere),
    // 23 Knowledge packs
    VIRETH_RECORD(AvailablePack, "A knowledge pack offered by the update server.", kHere),
    VIRETH_RECORD(InstalledPack, "An installed knowledge pack.", kHere),
    VIRETH_RECORD(KnowledgeProgress, "A knowledge download's progress.", kHere),
    VIRETH_RECORD(KnowledgeStatus, "What is installed, offered and running.", kHere),
    // 27 Text to speech
    VIRETH_ENUM(NaturalStatus, "The state of the voice files.", {}),
    VIRETH_RECORD(VoiceInfoPayload, "The reading voice on this computer.", kHere),
};

#undef VIRETH_RECORD
#undef VIRETH_ENUM
#undef VIRETH_SETTINGS

}  // namespace

std::optional<TypeExpr> resolve_bridge_type(std::string_view name, TypeMap& map) {
  for (const auto& d : kDescribers) {
    if (d.name == name) return d.describe(map, name);
  }
  return std::nullopt;
}

std::span<const std::string_view> bridge_type_names() {
  static const auto names = [] {
    std::vector<std::string_view> out;
    for (const auto& d : kDescribers) out.push_back(d.name);
    return out;
  }();
  return names;
}

}  // namespace vireth::commands
