// Tests of the bindings module written from the registry, of the dump, and of the owners' JSON
// against the registry's wire rules.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "pages/commands/bridge/bindings_ts.h"
#include "pages/commands/bridge/bridge_dump.h"
#include "pages/commands/bridge/bridge_types.h"
#include "core/machine_facts/facts_record.h"
#include "history/history_manager/records.h"
#include "models/model_manager/model_info.h"
#include "models/model_download_manager/editor_download.h"
#include "models/model_download_manager/editor_offer.h"
#include "transcription/transcription_manager/stream_events.h"
#include "core/settings/app_settings.h"

namespace vireth::commands {
namespace {

using wire::OrderedJson;

wire::Result<OrderedJson> empty_body(const Arguments&) { return OrderedJson(); }

std::string bindings_for(std::span<const CommandRow> rows) {
  const auto registry = build_registry(rows, typed_event_rows(), resolve_bridge_type);
  EXPECT_TRUE(registry.faults.empty()) << registry.faults.front();
  return write_bindings_ts(registry);
}

void expect_contains(const std::string& text, std::string_view part) {
  EXPECT_NE(text.find(part), std::string::npos) << "missing:\n" << part;
}

TEST(BridgeBindings, EachFormCallsInvokeWithTheCamelCaseKeys) {
  const CommandRow rows[] = {
      {"save_word_fix", false, empty_body, ResultForm::value_or_error,
       "entryId: int64 or null, heard: string, sentenceStart: boolean", "FixSaved"},
      {"get_custom_sounds", false, empty_body, ResultForm::plain, "", "CustomSounds"},
      {"get_started_mark", false, empty_body, ResultForm::nothing, "item: GetStartedItem", ""},
      {"delete_history_entry", true, empty_body, ResultForm::value_or_error, "id: int64", "null"},
      {"existing_audio_files", true, empty_body, ResultForm::value_or_error, "fileNames: list of string", "list of string"},
  };
  const auto ts = bindings_for(rows);
  expect_contains(ts,
                  "  async saveWordFix(entryId: number | null, heard: string, sentenceStart: boolean): "
                  "Promise<CommandOutcome<FixSaved>> {\n"
                  "    return outcome(invoke<FixSaved>(\"save_word_fix\", { entryId, heard, sentenceStart }));\n  },\n");
  expect_contains(ts,
                  "  async getCustomSounds(): Promise<CustomSounds> {\n"
                  "    return invoke<CustomSounds>(\"get_custom_sounds\", {});\n  },\n");
  expect_contains(ts, "  async getStartedMark(item: GetStartedItem): Promise<null> {\n"
                      "    return invoke<null>(\"get_started_mark\", { item });\n");
  expect_contains(ts, "  async deleteHistoryEntry(id: number): Promise<CommandOutcome<null>> {\n");
  expect_contains(ts, "existingAudioFiles(fileNames: string[]): Promise<CommandOutcome<string[]>>");
  expect_contains(ts, "  previous_word: string | null;\n");
  expect_contains(ts, "export type GetStartedItem =\n  | \"dictated\"\n  | \"switched_mode\"");
  expect_contains(ts, "  historyUpdatePayload: typedEvent<HistoryUpdatePayload>(\"history-update-payload\"),\n");
  // The pages' listeners take their payload types from the map by the event's name.
  expect_contains(ts, "export type EventPayloads = {\n  \"history-update-payload\": HistoryUpdatePayload;\n");
  expect_contains(ts, "  | { action: \"deleted\"; id: number }");
}

TEST(BridgeBindings, TaggedEnumerationsAbsentAndUnsentFields) {
  const CommandRow rows[] = {
      {"get_ai_modes_status", false, empty_body, ResultForm::plain, "", "AiModeBlock or null"},
      {"get_ai_editor_offer", false, empty_body, ResultForm::plain, "", "AiEditorOffer"},
      {"get_available_models", true, empty_body, ResultForm::value_or_error, "", "list of ModelInfo"},
      {"get_app_settings", false, empty_body, ResultForm::value_or_error, "", "AppSettings"},
      {"knowledge_status", true, empty_body, ResultForm::plain, "", "KnowledgeStatus"},
      {"auto_update_status", false, empty_body, ResultForm::plain, "", "AutoUpdateStatus"},
  };
  const auto ts = bindings_for(rows);
  expect_contains(ts, "  | { kind: \"downloading\"; percent: number }");
  expect_contains(ts, "  | { kind: \"not_set_up\" }");
  expect_contains(ts, "  | { Url: { url: string; sha256: string | null } }");
  expect_contains(ts, "  | \"Local\"");
  expect_contains(ts, "  free_gb: number | null;\n");
  EXPECT_EQ(ts.find("free_bytes"), std::string::npos);
  expect_contains(ts, "  failed?: number;\n");
  expect_contains(ts, "  factsBuilt: string | null;\n");
  expect_contains(ts, "  | \"upToDate\"");
  expect_contains(ts, "getAiModesStatus(): Promise<AiModeBlock | null>");
}

TEST(BridgeDump, PrintsCountsAndWritesOnlyWithoutFaults) {
  const auto dir = std::filesystem::path(::testing::TempDir()) / "bridge_dump";
  std::filesystem::create_directories(dir);
  const auto file = dir / "bindings.ts";
  std::filesystem::remove(file);
  const CommandRow good[] = {
      {"is_recording", false, empty_body, ResultForm::plain, "", "boolean"},
      {"cancel_operation", false, empty_body, ResultForm::nothing, "", ""},
      {"update_history_limit", true, empty_body, ResultForm::value_or_error, "limit: uint64", "null"},
  };
  std::ostringstream out, err;
  EXPECT_EQ(run_bridge_dump(good, file, out, err), 0);
  EXPECT_EQ(err.str(), "");
  // The fourteen typed events bring their payload types and the types those use (20).
  EXPECT_EQ(out.str(), "commands 3\ntasks 1\nresult-form 1\nplain-form 2\ntypes 20\ntyped events 14\n");
  std::ifstream in(file);
  std::stringstream written;
  written << in.rdbuf();
  EXPECT_EQ(written.str(), write_bindings_ts(build_registry(good, typed_event_rows(), resolve_bridge_type)));

  std::filesystem::remove(file);
  const CommandRow bad[] = {
      {"is_recording", false, empty_body, ResultForm::plain, "", "boolean"},
      {"undeclared", false, empty_body},
      {"get_gizmo", false, empty_body, ResultForm::plain, "", "Gizmo"},
  };
  std::ostringstream out2, err2;
  EXPECT_EQ(run_bridge_dump(bad, file, out2, err2), 1);
  EXPECT_EQ(err2.str(),
            "bridge-dump: undeclared: the row declares no result\n"
            "bridge-dump: get_gizmo: result: the type Gizmo is not registered\n"
            "bridge-dump: 2 fault(s); no bindings written\n");
  EXPECT_FALSE(std::filesystem::exists(file));
}

// ---- The owners' JSON against the registry ----

// Where `value` breaks the wire rules of `type`; empty when it follows them.
std::string wire_fault(const TypeMap& types, const TypeExpr& type, const OrderedJson& value, const std::string& at);

std::string fields_fault(const TypeMap& types, const std::vector<FieldEntry>& fields, const OrderedJson& value,
                         const std::string& at, std::string_view tag = {}) {
  if (!value.is_object()) return at + ": not an object";
  std::vector<std::string> expected, members;
  if (!tag.empty()) expected.emplace_back(tag);
  for (const auto& f : fields) {
    if (!f.not_sent) expected.push_back(f.name);
  }
  for (const auto& [key, member] : value.items()) members.push_back(key);
  if (members != expected) {
    std::string list;
    for (const auto& m : members) list += " " + m;
    return at + ": members" + list + " are not the sent fields in order";
  }
  for (const auto& f : fields) {
    if (f.not_sent) continue;
    if (auto fault = wire_fault(types, f.type, value.at(f.name), at + "." + f.name); !fault.empty()) return fault;
  }
  return {};
}

bool unsigned_within(const OrderedJson& value, std::uint64_t most) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() <= most;
  return value.is_number_integer() && value.get<std::int64_t>() >= 0 && static_cast<std::uint64_t>(value.get<std::int64_t>()) <= most;
}

std::string wire_fault(const TypeMap& types, const TypeExpr& type, const OrderedJson& value, const std::string& at) {
  switch (type.kind) {
    case TypeExpr::Kind::nullable:
      return value.is_null() ? std::string() : wire_fault(types, type.inner[0], value, at);
    case TypeExpr::Kind::list:
      if (!value.is_array()) return at + ": not an array";
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (auto fault = wire_fault(types, type.inner[0], value[i], at + "[" + std::to_string(i) + "]"); !fault.empty()) return fault;
      }
      return {};
    case TypeExpr::Kind::map:
      if (!value.is_object()) return at + ": not an object";
      for (const auto& [key, member] : value.items()) {
        if (auto fault = wire_fault(types, type.inner[1], member, at + "." + key); !fault.empty()) return fault;
      }
      return {};
    case TypeExpr::Kind::primitive:
      switch (type.primitive) {
        case Primitive::Bool: return value.is_boolean() ? "" : at + ": not a boolean";
        case Primitive::String: return value.is_string() ? "" : at + ": not a string";
        case Primitive::F32:
        case Primitive::F64: return value.is_number() ? "" : at + ": not a number";
        case Primitive::U8: return unsigned_within(value, 255) ? "" : at + ": not a uint8";
        case Primitive::U32: return unsigned_within(value, 0xFFFFFFFFu) ? "" : at + ": not a uint32";
        case Primitive::U64:
        case Primitive::Usize: return unsigned_within(value, UINT64_MAX) ? "" : at + ": not an unsigned integer";
        default: return value.is_number_integer() ? "" : at + ": not an integer";
      }
    case TypeExpr::Kind::reference: break;
  }
  const auto& named = *types.at(type.reference);
  if (const auto* record = std::get_if<RecordShape>(&named.shape)) return fields_fault(types, record->fields, value, at);
  if (const auto* alias = std::get_if<TypeExpr>(&named.shape)) return wire_fault(types, *alias, value, at);
  const auto& e = std::get<EnumShape>(named.shape);
  for (const auto& v : e.variants) {
    const std::string tag(wire_string(v));
    switch (e.form) {
      case EnumForm::plain:
        if (value == tag) return {};
        break;
      case EnumForm::internally_tagged:
        if (value.is_object() && value.contains(e.tag) && value[e.tag] == tag) return fields_fault(types, v.fields, value, at, e.tag);
        break;
      case EnumForm::externally_tagged:
        if (v.fields.empty() && value == tag) return {};
        if (!v.fields.empty() && value.is_object() && value.size() == 1 && value.contains(tag)) {
          return fields_fault(types, v.fields, value[tag], at + "." + tag);
        }
        break;
    }
  }
  return at + ": " + value.dump() + " is no variant of " + named.name;
}

TEST(BridgeWire, OwnersJsonFollowsTheRegistry) {
  TypeMap map;
  for (const auto name : bridge_type_names()) resolve_bridge_type(name, map);
  auto check = [&](std::string_view type, const OrderedJson& value) {
    EXPECT_EQ(wire_fault(map, reference_to(type_key(type)), value, std::string(type)), "") << value.dump();
  };
  check("AppSettings", settings::encode_page(settings::get_default_settings(settings::SystemDefaults{})));

  model::ModelInfo local;
  local.id = "custom";
  check("ModelInfo", model::to_json(local));
  model::ModelInfo remote = local;
  remote.source = model::ModelSource::from_url("https://example.invalid/m.gguf", "abc");
  remote.engine = model::SpeechEngine::EnglishLight;
  remote.engine_type = catalog::EngineType::Parakeet;
  check("ModelInfo", model::to_json(remote));

  model_download::ModelDownloadStatus status;
  status.progress.state = model_download::DownloadState::Verifying;
  status.progress.eta_seconds = 12;
  status.error = "stalled";
  check("ModelDownloadStatus", model_download::to_json(status));

  model_download::AiEditorOffer offer;
  offer.speech_speed = 12.5;
  offer.editor_bytes_to_download = 2e9;
  offer.check.facts = machine_facts::MachineFacts{"CPU", 4, 16, "Linux", 100, 100'000'000'000};
  offer.check.verdict = machine_facts::CheckVerdict::NeedsMemory;
  check("AiEditorOffer", model_download::to_json(offer));  // the facts travel without free_bytes

  history::HistoryEntry entry;
  entry.id = 7;
  check("HistoryUpdatePayload", history::to_json(history::HistoryUpdatePayload{history::HistoryUpdatePayload::Added{entry}}));
  check("HistoryUpdatePayload", history::to_json(history::HistoryUpdatePayload{history::HistoryUpdatePayload::Deleted{42}}));
  check("HistoryUpdatePayload", history::to_json(history::HistoryUpdatePayload{history::HistoryUpdatePayload::Toggled{3}}));

  check("StreamPhaseEvent", transcription::stream_phase_payload({transcription::StreamPhase::Working,
                                                                 transcription::StreamWorkKind::Polishing}));
  check("StreamTextEvent", transcription::stream_text_payload({"Hello", " wor"}));

  // The checker itself refuses what breaks the rules.
  EXPECT_NE(wire_fault(map, reference_to(type_key("AutoUpdateState")), "up_to_date", "s"), "");
  EXPECT_NE(wire_fault(map, reference_to(type_key("AiModeBlock")), OrderedJson{{"kind", "downloading"}}, "b"), "");
  EXPECT_NE(wire_fault(map, reference_to(type_key("MachineFacts")),
                       OrderedJson{{"processor", nullptr}, {"cores", nullptr}, {"memory_gb", nullptr}, {"system", nullptr},
                                   {"free_gb", nullptr}, {"free_bytes", 5}},
                       "f"),
            "");
  EXPECT_EQ(wire_fault(map, reference_to(type_key("AiModeBlock")), OrderedJson{{"kind", "downloading"}, {"percent", 40}}, "b"), "");
}

}  // namespace
}  // namespace vireth::commands
