// Tests of the bridge registry: the type words, the entries built from rows (a small table of
// our own and this build's table), the faults, and the wire rules of the described types.
#include <set>

#include <gtest/gtest.h>

#include "pages/commands/bridge/bridge_types.h"
#include "pages/commands/general/catalogue.h"
#include "core/runtime/runtime.h"

namespace vireth::commands {
namespace {

wire::Result<wire::OrderedJson> no_body(const Arguments&) { return wire::OrderedJson(); }

const NamedType& described(const TypeMap& map, std::string_view name) {
  const auto it = map.find(type_key(name));
  if (it == map.end() || !it->second) throw std::out_of_range(std::string(name) + " is not described");
  return *it->second;
}

const FieldEntry& field_of(const TypeMap& map, std::string_view type, std::string_view name) {
  for (const auto& f : std::get<RecordShape>(described(map, type).shape).fields) {
    if (f.name == name) return f;
  }
  throw std::out_of_range(std::string(type) + "." + std::string(name));
}

std::vector<std::string> strings_of(const TypeMap& map, std::string_view type) {
  std::vector<std::string> out;
  for (const auto& v : std::get<EnumShape>(described(map, type).shape).variants) out.emplace_back(wire_string(v));
  return out;
}

TypeExpr named(std::string_view name) { return reference_to(type_key(name)); }

TEST(BridgeTypeWords, ReadTheCatalogueForms) {
  struct Case {
    std::string_view words;
    std::optional<TypeExpr> type;  // none: refused
    std::string_view refusal = "";
  };
  const auto string = primitive(Primitive::String);
  const Case cases[] = {
      {"boolean", primitive(Primitive::Bool)},
      {"uint8", primitive(Primitive::U8)},
      {"int64", primitive(Primitive::I64)},
      {"float32", primitive(Primitive::F32)},
      {"list of string", list_of(string)},
      {"string or null", nullable(string)},
      {"list of int64", list_of(primitive(Primitive::I64))},
      {"AudioDevice", named("AudioDevice")},
      {"`AppSettings`", named("AppSettings")},
      {"list of TestRect", list_of(named("TestRect"))},
      {"ZeroEditStats or null", nullable(named("ZeroEditStats"))},
      {"list of string or null", nullable(list_of(string))},
      {"Nope", std::nullopt, "the type Nope is not registered"},
      {"list of Nope", std::nullopt, "the type Nope is not registered"},
      {"string or null or null", std::nullopt, "\"string or null or null\" is null twice"},
      {"float", std::nullopt, "\"float\" is not a type"},
      {"list of", std::nullopt, "\"list of\" is not a type"},
      {"", std::nullopt, "\"\" is not a type"},
      {"string or error", std::nullopt, "\"string or error\" is not a type"},
  };
  for (const auto& c : cases) {
    TypeMap map;
    const auto parsed = parse_type_words(c.words, map, resolve_bridge_type);
    if (c.type) {
      ASSERT_TRUE(parsed.has_value()) << c.words << ": " << parsed.error();
      EXPECT_EQ(*parsed, *c.type) << c.words;
    } else {
      ASSERT_FALSE(parsed.has_value()) << c.words;
      EXPECT_EQ(parsed.error(), c.refusal) << c.words;
    }
  }
}

TEST(BridgeRegistry, SmallTableGivesEntriesInOrderAndReportsEveryFault) {
  const CommandRow rows[] = {
      {"get_custom_sounds", false, no_body, ResultForm::plain, "", "CustomSounds"},
      {"preview_text", true, no_body, ResultForm::value_or_error, "text: string, modeId: string", "string or null"},
      {"read_first_words", false, no_body, ResultForm::value_or_error, "", "FirstWords or null or error",
       "The first words of a dictation.\nNull while none is kept."},
      {"mark_item", false, no_body, ResultForm::nothing, "item: GetStartedItem", ""},
      {"fix_it", false, no_body, ResultForm::value_or_error, "entryId: int64 or null, before: string or null", "null"},
      {"forgot_everything", false, no_body},
      {"plain_without_result", false, no_body, ResultForm::plain, "", ""},
      {"unknown_result", false, no_body, ResultForm::value_or_error, "", "Gizmo"},
      {"unknown_argument", false, no_body, ResultForm::nothing, "thing: list of Gizmo", ""},
      {"snake_key", false, no_body, ResultForm::nothing, "binding_id: string", ""},
      {"twice", false, no_body, ResultForm::nothing, "id: string, id: string", ""},
      {"nothing_with_result", false, no_body, ResultForm::nothing, "", "boolean"},
      {"plain_with_error", false, no_body, ResultForm::plain, "", "boolean or error"},
      {"no_colon", false, no_body, ResultForm::nothing, "enabled boolean", ""},
  };
  const auto registry = build_registry(rows, {}, resolve_bridge_type);
  std::vector<std::string> names;
  for (const auto& c : registry.commands) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"get_custom_sounds", "preview_text", "read_first_words", "mark_item", "fix_it"}));
  EXPECT_EQ(registry.faults, (std::vector<std::string>{
                                 "forgot_everything: the row declares no result",
                                 "plain_without_result: the row declares no result",
                                 "unknown_result: result: the type Gizmo is not registered",
                                 "unknown_argument: argument thing: the type Gizmo is not registered",
                                 "snake_key: the argument \"binding_id: string\" is not \"camelKey: type\"",
                                 "twice: the argument id is declared twice",
                                 "nothing_with_result: answers nothing but declares the result \"boolean\"",
                                 "plain_with_error: the result names an error but the form cannot fail",
                                 "no_colon: the argument \"enabled boolean\" is not \"camelKey: type\"",
                             }));
  const auto& preview = registry.commands[1];
  EXPECT_TRUE(preview.asynchronous);
  EXPECT_EQ(preview.form, ResultForm::value_or_error);
  ASSERT_EQ(preview.arguments.size(), 2u);
  EXPECT_EQ(preview.arguments[1], (std::pair<std::string, TypeExpr>{"modeId", primitive(Primitive::String)}));
  EXPECT_EQ(preview.result, nullable(primitive(Primitive::String)));
  EXPECT_EQ(registry.commands[2].result, nullable(named("FirstWords")));
  EXPECT_EQ(registry.commands[2].doc, "The first words of a dictation.\nNull while none is kept.");
  EXPECT_EQ(registry.commands[0].doc, "");
  EXPECT_FALSE(registry.commands[3].result.has_value());
  EXPECT_FALSE(registry.commands[4].result.has_value());  // "null or error" answers JSON null
  EXPECT_EQ(registry.commands[4].arguments[0].second, nullable(primitive(Primitive::I64)));
  // The named types reached, and nothing else.
  std::set<std::string> types;
  for (const auto& [key, type] : registry.types) types.insert(key.name);
  EXPECT_EQ(types, (std::set<std::string>{"CustomSounds", "FirstWords", "GetStartedItem"}));
}

TEST(BridgeRegistry, TypedEventsNameRegisteredPayloads) {
  const TypedEventRow broken[] = {{"gizmo-event", "gizmoEvent", "Gizmo"}};
  const auto faulty = build_registry({}, broken, resolve_bridge_type);
  EXPECT_EQ(faulty.faults, std::vector<std::string>{"event gizmo-event: the type Gizmo is not registered"});

  const auto registry = build_registry({}, typed_event_rows(), resolve_bridge_type);
  EXPECT_TRUE(registry.faults.empty());
  ASSERT_EQ(registry.events.size(), typed_event_rows().size());
  for (const auto& event : registry.events) {
    EXPECT_EQ(event.payload.kind, TypeExpr::Kind::reference) << event.name;
    EXPECT_TRUE(registry.types.contains(event.payload.reference)) << event.name;
  }
}

TEST(BridgeRegistry, AReferenceToAnUndescribedTypeIsAFault) {
  // An owner description that names a type nobody describes.
  const NamedTypeResolver resolve = [](std::string_view name, TypeMap& map) -> std::optional<TypeExpr> {
    if (name != "Holder") return resolve_bridge_type(name, map);
    const auto key = type_key("Holder");
    return register_type(map, key, [&](TypeMap&) {
      return NamedType{"Holder", "", std::nullopt, key, "", RecordShape{"Holder", {{"inner", false, false, std::nullopt, "", named("Missing")}}}};
    });
  };
  const CommandRow rows[] = {{"get_holder", false, no_body, ResultForm::plain, "", "Holder"}};
  const auto registry = build_registry(rows, {}, resolve);
  EXPECT_EQ(registry.faults, std::vector<std::string>{"the type Holder uses Missing, which is not registered"});
}

TEST(BridgeRegistry, ThisBuildsTableIsDescribedRowForRow) {
  Services services;
  runtime::Runtime runtime({1, 1});
  CommandTable table(services, runtime);
  add_command_catalogue(table);
  const auto registry = build_registry(table.rows(), typed_event_rows(), resolve_bridge_type);
  for (const auto& fault : registry.faults) ADD_FAILURE() << fault;
  ASSERT_EQ(registry.commands.size(), table.size());
  for (std::size_t i = 0; i < registry.commands.size(); ++i) {
    const auto& row = table.rows()[i];
    EXPECT_EQ(registry.commands[i].name, row.name);
    EXPECT_EQ(registry.commands[i].asynchronous, row.task) << row.name;
    EXPECT_EQ(registry.commands[i].form, row.form) << row.name;
  }
}

TEST(BridgeTypes, EveryNameResolvesAndTheSetIsClosed) {
  TypeMap map;
  std::set<std::string> names;
  for (const auto name : bridge_type_names()) {
    EXPECT_TRUE(names.insert(std::string(name)).second) << name << " listed twice";
    const auto type = resolve_bridge_type(name, map);
    ASSERT_TRUE(type.has_value()) << name;
    EXPECT_EQ(*type, named(name));
  }
  std::set<std::string> registered;
  for (const auto& [key, type] : map) {
    EXPECT_TRUE(type.has_value()) << key.name << " left unfinished";
    registered.insert(key.name);
  }
  EXPECT_EQ(registered, names);  // no type outside the list is used, none in it is missing
  EXPECT_FALSE(resolve_bridge_type("Gizmo", map).has_value());
}

TEST(BridgeTypes, WireRulesOfTheDescribedTypes) {
  TypeMap map;
  for (const auto name : bridge_type_names()) resolve_bridge_type(name, map);
  // Member names that are not snake_case travel as written.
  EXPECT_EQ(field_of(map, "KnowledgeStatus", "factsBuilt").type, nullable(primitive(Primitive::String)));
  EXPECT_EQ(field_of(map, "KnowledgeStatus", "lastError").type, nullable(primitive(Primitive::String)));
  EXPECT_EQ(field_of(map, "AvailablePack", "sizeBytes").type, primitive(Primitive::U64));
  EXPECT_EQ(field_of(map, "InstalledPack", "sizeBytes").type, primitive(Primitive::U64));
  // Enumeration strings exactly as they travel.
  EXPECT_EQ(strings_of(map, "AutoUpdateState"), (std::vector<std::string>{"off", "idle", "checking", "upToDate",
                                                                          "downloading", "ready", "available", "installing"}));
  EXPECT_EQ(strings_of(map, "RecordingRetentionPeriod"),
            (std::vector<std::string>{"never", "preserve_limit", "days3", "weeks2", "months3"}));
  EXPECT_EQ(strings_of(map, "ModelUnloadTimeout"),
            (std::vector<std::string>{"never", "immediately", "min2", "min5", "min10", "min15", "hour1", "sec15"}));
  EXPECT_EQ(strings_of(map, "EngineType")[0], "TranscribeCpp");
  EXPECT_EQ(strings_of(map, "CheckVerdict"),
            (std::vector<std::string>{"clear", "slow", "system_too_old", "needs_memory", "missing"}));
  // Tagged enumerations.
  const auto& block = std::get<EnumShape>(described(map, "AiModeBlock").shape);
  EXPECT_EQ(block.form, EnumForm::internally_tagged);
  EXPECT_EQ(block.tag, "kind");
  EXPECT_EQ(block.variants[0].fields.at(0).type, primitive(Primitive::U8));
  EXPECT_TRUE(block.variants[1].fields.empty());
  const auto& history = std::get<EnumShape>(described(map, "HistoryUpdatePayload").shape);
  EXPECT_EQ(history.form, EnumForm::internally_tagged);
  EXPECT_EQ(history.tag, "action");
  EXPECT_EQ(history.variants[2].fields.at(0).name, "id");
  EXPECT_EQ(std::get<EnumShape>(described(map, "ModelSource").shape).form, EnumForm::externally_tagged);
  // Not sent, and may be absent.
  EXPECT_TRUE(field_of(map, "MachineFacts", "free_bytes").not_sent);
  EXPECT_FALSE(field_of(map, "MachineFacts", "free_gb").not_sent);
  EXPECT_TRUE(field_of(map, "EditorState", "failed").optional);
  EXPECT_FALSE(field_of(map, "AudioDevice", "is_default").optional);
}

}  // namespace
}  // namespace vireth::commands
