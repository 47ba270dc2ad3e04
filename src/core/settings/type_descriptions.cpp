// The settings types described for the pages, built from the field rows and the enumeration
// names.
#include "core/settings/type_descriptions.h"

#include <array>
#include <span>

#include "core/catalog/engine.h"
#include "core/settings/enums.h"
#include "core/settings/type_descriptions_data.h"

namespace vireth::settings {
namespace {

using commands::NamedType;
using commands::Primitive;
using commands::TypeExpr;
using commands::TypeMap;
using described::FieldRow;

constexpr std::string_view kRecordsSource = "src/core/settings/records.h";
constexpr std::string_view kEnumsSource = "src/core/settings/enums.h";
constexpr std::string_view kCostRecordsSource = "src/core/decode_config/cost_records.h";
constexpr std::string_view kEngineSource = "src/core/catalog/engine.h";

// ---- Nested records, as data ----

constexpr FieldRow kShortcutBindingRows[] = {{"id", "string", false, ""},
                                         {"name", "string", false, ""},
                                         {"description", "string", false, ""},
                                         {"default_binding", "string", false, ""},
                                         {"current_binding", "string", false, ""}};
constexpr FieldRow kLLMPromptRows[] = {
    {"id", "string", false, ""},
    {"name", "string", false, ""},
    {"prompt", "string", false, ""},
    {"is_builtin", "bool", true, "True for the built-in modes seeded from the built-in mode list."},
    {"uses_llm", "bool", true,
     "Whether this prompt is sent to the post-processing model at all; only the Raw mode sets it to false."}};
constexpr FieldRow kPostProcessProviderRows[] = {{"id", "string", false, ""},
                                             {"label", "string", false, ""},
                                             {"base_url", "string", false, ""},
                                             {"allow_base_url_edit", "bool", true, ""},
                                             {"models_endpoint", "nullable<string>", true, ""},
                                             {"supports_structured_output", "bool", true, ""}};
constexpr FieldRow kEditorSpeedRows[] = {{"ms_per_token", "float64", false, ""}, {"key", "string", false, ""}};
constexpr FieldRow kMeasuredTranscriptionSpeedRows[] = {
    {"model_id", "string", false, ""},
    {"backend", "string", false, "The speech library's backend name, for example \"Vulkan0\" or \"CPU\"."},
    {"stream_rtf", "nullable<float64>", true, "Model-compute real-time factor of the last finished live stream."},
    {"offline_rtf", "nullable<float64>", true, "Offline real-time factor that the pieces of the last rolling dictation achieved."},
    {"measured_at", "nullable<i64>", true, "When the record was last updated, in Unix seconds."},
    {"offline_samples", "list<float64>", true,
     "Offline real-time factors that count toward this machine's stable speed figure, most recent last."},
    {"fingerprint", "nullable<string>", true, "The app version and hardware the self-test last measured this record on."}};
constexpr FieldRow kFirstRunTryResultRows[] = {
    {"words", "u32", false, "Number of words in what was said."},
    {"seconds", "nullable<float64>", false, "The recording's length in seconds; null when it was not timed."}};
constexpr FieldRow kGetStartedRows[] = {
    {"dictated", "bool", true, ""},
    {"switched_mode", "bool", true, ""},
    {"opened_history", "bool", true, ""},
    {"dismissed", "bool", true, "The card's close button was pressed: hidden for good."},
    {"all_set_shown", "bool", true, "\"You're all set.\" has been shown (once, after the three items)."}};
constexpr FieldRow kDecodeCostTableRows[] = {
    {"model_id", "string", false, ""},
    {"measured_at", "i64", false, "When it was measured, in Unix seconds; a table a week old is measured again."},
    {"default_threads", "i32", false, "The machine's thread count as the speech library picks it by default."},
    {"configs", "list<DecodeCost>", false, ""},
    {"chosen", "usize", false, "Position in configs of the configuration decoding uses under Auto."},
    {"c_path", "bool", true,
     "This machine's rolling dictations decode 12-second windows while recording and the rest as one piece at stop."},
    {"fingerprint", "nullable<string>", true, "The app version and hardware it was measured on."}};
constexpr FieldRow kDecodeCostRows[] = {
    {"backend", "string", false, "The backend the model bound to."},
    {"cpu", "bool", false, "Loaded with the strict CPU backend (false: the device that Auto picks)."},
    {"threads", "i32", false, "Decode threads."},
    {"short_s", "float64", false,
     "Median decode times in seconds of the ~8 s test clip (short_s) and the ~19.6 s test clip (long_s)."},
    {"long_s", "float64", false, ""}};
constexpr FieldRow kDictationCutsRows[] = {{"secs", "float64", false, ""}, {"cuts", "list<float64>", false, ""}};

// ---- Type expressions from their text ----

TypeExpr parse_type(TypeMap& map, std::string_view text);

struct NamedDescriber {
  std::string_view name;
  TypeExpr (*describe)(TypeMap&);
};

TypeExpr describe_record(TypeMap& map, std::string_view name, std::string_view doc, std::span<const FieldRow> rows,
                         std::string_view source = kRecordsSource) {
  const auto key = commands::type_key(name);
  return commands::register_type(map, key, [&](TypeMap& m) {
    commands::RecordShape shape{std::string(name), {}};
    for (const auto& row : rows) {
      shape.fields.push_back({std::string(row.name), row.optional, false, std::nullopt, std::string(row.doc),
                              parse_type(m, row.type)});
    }
    return NamedType{std::string(name), std::string(doc), std::nullopt, key, std::string(source), std::move(shape)};
  });
}

TypeExpr describe_enum(TypeMap& map, std::string_view name, std::string_view doc,
                       std::span<const std::string_view> variants, std::span<const std::string_view> variant_docs = {},
                       std::string_view source = kEnumsSource) {
  const auto key = commands::type_key(name);
  return commands::register_type(map, key, [&](TypeMap&) {
    commands::EnumShape shape{std::string(name), key, {}};
    for (std::size_t i = 0; i < variants.size(); ++i) {
      shape.variants.push_back({std::string(variants[i]), i < variant_docs.size() ? std::string(variant_docs[i]) : "",
                                std::nullopt, false});
    }
    return NamedType{std::string(name), std::string(doc), std::nullopt, key, std::string(source), std::move(shape)};
  });
}

// The variants keep their described names and travel as the strings the settings file writes.
template <class E>
TypeExpr describe_settings_enum(TypeMap& map, std::string_view name, std::string_view doc = "") {
  const auto reference = describe_enum(map, name, doc, EnumNames<E>::described);
  auto& shape = std::get<commands::EnumShape>(map.at(reference.reference)->shape);
  for (std::size_t i = 0; i < shape.variants.size(); ++i) {
    shape.variants[i].wire = std::string(wire::written_name(static_cast<int>(i), EnumNames<E>::names));
  }
  return reference;
}

TypeExpr describe_alias(TypeMap& map, std::string_view name, std::string_view doc, const TypeExpr& type) {
  const auto key = commands::type_key(name);
  return commands::register_type(map, key, [&](TypeMap&) {
    return NamedType{std::string(name), std::string(doc), std::nullopt, key, std::string(kRecordsSource), type};
  });
}

TypeExpr speech_engine_choice(TypeMap& map) {
  static constexpr std::string_view names[] = {"automatic", "english", "english_light", "many_languages",
                                               "many_languages_extended", "custom"};
  static constexpr std::string_view docs[] = {"The app picks by language and computer.", "", "", "", "",
                                              "A model the user added to the models folder, taken unchanged."};
  return describe_enum(map, "SpeechEngineChoice", "The speech engine the user chose in the settings.", names, docs,
                       kEngineSource);
}

const std::array<NamedDescriber, 27> kNamed = {{
    {"ShortcutBinding", describe_type_shortcut_binding},
    {"LLMPrompt", describe_type_llm_prompt},
    {"PostProcessProvider", [](TypeMap& m) { return describe_record(m, "PostProcessProvider", "", kPostProcessProviderRows); }},
    {"EditorSpeed", [](TypeMap& m) {
       return describe_record(m, "EditorSpeed", "The AI editor's generation speed as its warm-up measured it.", kEditorSpeedRows);
     }},
    {"MeasuredTranscriptionSpeed", [](TypeMap& m) {
       return describe_record(m, "MeasuredTranscriptionSpeed",
                              "The last measured real-time factors of one model on one compute backend here.",
                              kMeasuredTranscriptionSpeedRows);
     }},
    {"FirstRunTryResult", [](TypeMap& m) {
       return describe_record(m, "FirstRunTryResult",
                              "What the first run's \"Try it right now\" dictation produced, as numbers only.",
                              kFirstRunTryResultRows);
     }},
    {"GetStarted", [](TypeMap& m) { return describe_record(m, "GetStarted", "Home's \"Get started\" card.", kGetStartedRows); }},
    {"DocsReaderState", [](TypeMap& m) {
       const auto key = commands::type_key("DocsReaderState");
       return commands::register_type(m, key, [&](TypeMap& mm) {
         commands::RecordShape shape{"DocsReaderState", {}};
         for (const char* field : {"docs", "sheets", "slides"}) {
           shape.fields.push_back({field, true, false, std::nullopt, "", commands::describe_type_editor_state(mm)});
         }
         return NamedType{"DocsReaderState",
                          "What the app did with the \"screen reader support\" switch of each web editor.",
                          std::nullopt, key, std::string(kRecordsSource), std::move(shape)};
       });
     }},
    {"DecodeCostTable", [](TypeMap& m) {
       return describe_record(m, "DecodeCostTable",
                              "The speed self-test's table for one model: every backend and thread count it timed.",
                              kDecodeCostTableRows, kCostRecordsSource);
     }},
    {"DecodeCost", [](TypeMap& m) {
       return describe_record(m, "DecodeCost", "One configuration's measured decode times.", kDecodeCostRows,
                              kCostRecordsSource);
     }},
    {"DictationCuts", [](TypeMap& m) {
       return describe_record(m, "DictationCuts", "One dictation's length and where the rolling path cut it.",
                              kDictationCutsRows, kCostRecordsSource);
     }},
    {"SecretMap", [](TypeMap& m) {
       return describe_alias(m, "SecretMap", "",
                             describe_map_type(commands::primitive(Primitive::String), commands::primitive(Primitive::String)));
     }},
    {"PrivateText", describe_type_private_text},
    {"SoundTheme", [](TypeMap& m) { return describe_settings_enum<SoundTheme>(m, "SoundTheme"); }},
    {"OverlayPosition", [](TypeMap& m) { return describe_settings_enum<OverlayPosition>(m, "OverlayPosition"); }},
    {"OverlayStyle", [](TypeMap& m) {
       return describe_settings_enum<OverlayStyle>(m, "OverlayStyle", "Which recording overlay to display.");
     }},
    {"LogLevel", describe_type_log_level},
    {"ModelUnloadTimeout", describe_type_model_unload_timeout},
    {"RecordingRetentionPeriod",
     [](TypeMap& m) { return describe_settings_enum<RecordingRetentionPeriod>(m, "RecordingRetentionPeriod"); }},
    {"PasteMethod", [](TypeMap& m) { return describe_settings_enum<PasteMethod>(m, "PasteMethod"); }},
    {"ClipboardHandling", [](TypeMap& m) { return describe_settings_enum<ClipboardHandling>(m, "ClipboardHandling"); }},
    {"AutoSubmitKey", [](TypeMap& m) { return describe_settings_enum<AutoSubmitKey>(m, "AutoSubmitKey"); }},
    {"FirstRunStep", describe_type_first_run_step},
    {"EnglishStyle", describe_type_english_style},
    {"SpeechEngineChoice", speech_engine_choice},
    {"KeyboardImplementation",
     [](TypeMap& m) { return describe_settings_enum<KeyboardImplementation>(m, "KeyboardImplementation"); }},
    {"TypingTool", [](TypeMap& m) { return describe_settings_enum<TypingTool>(m, "TypingTool"); }},
}};

TypeExpr parse_type(TypeMap& map, std::string_view text) {
  auto inner = [&](std::string_view prefix) { return text.substr(prefix.size(), text.size() - prefix.size() - 1); };
  if (text.starts_with("nullable<")) return commands::nullable(parse_type(map, inner("nullable<")));
  if (text.starts_with("list<")) return commands::list_of(parse_type(map, inner("list<")));
  if (text.starts_with("map<")) return describe_map_type(commands::primitive(Primitive::String), parse_type(map, inner("map<")));
  static constexpr std::pair<std::string_view, Primitive> primitives[] = {
      {"string", Primitive::String}, {"bool", Primitive::Bool}, {"u8", Primitive::U8},       {"u32", Primitive::U32},
      {"u64", Primitive::U64},       {"usize", Primitive::Usize}, {"i32", Primitive::I32},   {"i64", Primitive::I64},
      {"float32", Primitive::F32},   {"float64", Primitive::F64}};
  for (const auto& [name, p] : primitives) {
    if (text == name) return commands::primitive(p);
  }
  if (text == "TranscribeAcceleratorSetting") return describe_type_transcribe_accelerator_setting(map);
  if (text == "OrtAcceleratorSetting") return describe_type_ort_accelerator_setting(map);
  for (const auto& named : kNamed) {
    if (named.name == text) return named.describe(map);
  }
  return commands::reference_to(commands::type_key(text));  // every row names a known type: see the tests
}

}  // namespace

TypeExpr describe_map_type(const TypeExpr& key, const TypeExpr& value) {
  TypeExpr e;
  e.kind = TypeExpr::Kind::map;
  e.inner = {key, value};
  return e;
}

commands::RecordShape define_app_settings(TypeMap& map) {
  commands::RecordShape shape{"AppSettings", {}};
  for (const auto& row : described::kAppSettingsFields) {
    shape.fields.push_back({std::string(row.name), row.optional, false, std::nullopt, std::string(row.doc),
                            parse_type(map, row.type)});
  }
  return shape;
}

TypeExpr describe_type_app_settings(TypeMap& map) {
  const auto key = commands::type_key("AppSettings");
  return commands::register_type(map, key, [&](TypeMap& m) {
    return NamedType{"AppSettings", "", std::nullopt, key, "src/core/settings/app_settings.h", define_app_settings(m)};
  });
}

TypeExpr describe_type_shortcut_binding(TypeMap& map) { return describe_record(map, "ShortcutBinding", "", kShortcutBindingRows); }
TypeExpr describe_type_llm_prompt(TypeMap& map) { return describe_record(map, "LLMPrompt", "", kLLMPromptRows); }

TypeExpr describe_type_english_style(TypeMap& map) {
  return describe_settings_enum<EnglishStyle>(map, "EnglishStyle", "British or American English in everything the AI writes.");
}
TypeExpr describe_type_transcribe_accelerator_setting(TypeMap& map) {
  return describe_settings_enum<TranscribeAcceleratorSetting>(map, "TranscribeAcceleratorSetting");
}
TypeExpr describe_type_ort_accelerator_setting(TypeMap& map) {
  return describe_settings_enum<OrtAcceleratorSetting>(map, "OrtAcceleratorSetting");
}
TypeExpr describe_type_log_level(TypeMap& map) { return describe_settings_enum<LogLevel>(map, "LogLevel"); }
TypeExpr describe_type_first_run_step(TypeMap& map) {
  return describe_settings_enum<FirstRunStep>(map, "FirstRunStep",
                                              "The first-run screen reached; the next launch resumes there.");
}
TypeExpr describe_type_model_unload_timeout(TypeMap& map) {
  return describe_settings_enum<ModelUnloadTimeout>(
      map, "ModelUnloadTimeout", "When a loaded transcription model is unloaded after use.");
}
TypeExpr describe_type_private_text(TypeMap& map) {
  return describe_alias(map, "PrivateText", "A text kept out of diagnostic output so that it never reaches a log.",
                        commands::primitive(Primitive::String));
}

commands::CommandDescription describe_command_with_flag(std::string_view name, std::string_view doc,
                                                        std::optional<std::string> deprecation,
                                                        const std::vector<std::string>& argument_names) {
  commands::CommandDescription command{std::string(name), std::string(doc), std::move(deprecation), {}, std::nullopt, false};
  for (const auto& argument : argument_names) command.arguments.emplace_back(argument, commands::primitive(Primitive::Bool));
  return command;
}

}  // namespace vireth::settings
