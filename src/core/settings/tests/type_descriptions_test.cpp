// Tests of the settings types described for the pages.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "core/settings/type_descriptions.h"
#include "test_fixtures.h"

namespace vireth::settings {
namespace {

using commands::TypeExpr;
using commands::TypeMap;

// The map as the command registry leaves it: the types of earlier commands first.
TypeMap assembled() {
  TypeMap map;
  describe_type_shortcut_binding(map);
  describe_type_llm_prompt(map);
  describe_type_english_style(map);
  describe_type_transcribe_accelerator_setting(map);
  describe_type_ort_accelerator_setting(map);
  describe_type_app_settings(map);
  describe_type_app_settings(map);
  describe_type_log_level(map);
  describe_type_first_run_step(map);
  describe_type_model_unload_timeout(map);
  return map;
}

const commands::NamedType& named(const TypeMap& map, std::string_view name) {
  return *map.at(commands::type_key(name));
}

const commands::FieldEntry& field(const TypeMap& map, std::string_view type, std::string_view name) {
  const auto& shape = std::get<commands::RecordShape>(named(map, type).shape);
  for (const auto& f : shape.fields) {
    if (f.name == name) return f;
  }
  throw std::out_of_range(std::string(name));
}

std::vector<std::string> variants(const TypeMap& map, std::string_view type) {
  std::vector<std::string> out;
  for (const auto& v : std::get<commands::EnumShape>(named(map, type).shape).variants) out.push_back(v.name);
  return out;
}

void collect_references(const TypeExpr& e, std::vector<commands::TypeKey>& out) {
  if (e.kind == TypeExpr::Kind::reference) out.push_back(e.reference);
  for (const auto& inner : e.inner) collect_references(inner, out);
}

TEST(TypeDescriptions, OneFinishedDescriptionPerSettingsType) {
  const auto map = assembled();
  EXPECT_EQ(map.size(), 31u);
  std::vector<commands::TypeKey> references;
  std::set<std::string> documented;
  for (const auto& [key, description] : map) {
    ASSERT_TRUE(description.has_value()) << key.name << " left as a placeholder";
    if (!description->doc.empty()) documented.insert(key.name);
    if (const auto* record = std::get_if<commands::RecordShape>(&description->shape)) {
      for (const auto& f : record->fields) collect_references(f.type, references);
    } else if (const auto* alias = std::get_if<TypeExpr>(&description->shape)) {
      collect_references(*alias, references);
    }
  }
  for (const auto& r : references) EXPECT_TRUE(map.contains(r)) << r.name;
  EXPECT_EQ(documented, (std::set<std::string>{"PrivateText", "EditorSpeed", "MeasuredTranscriptionSpeed",
                                               "FirstRunTryResult", "GetStarted", "DocsReaderState", "EditorState",
                                               "DecodeCostTable", "DecodeCost", "DictationCuts", "SpeechEngineChoice",
                                               "OverlayStyle", "EnglishStyle", "FirstRunStep", "ModelUnloadTimeout"}));
}

TEST(TypeDescriptions, DescribingAgainChangesNothing) {
  auto map = assembled();
  const auto before = map;
  const auto again = describe_type_app_settings(map);
  EXPECT_EQ(map, before);
  EXPECT_EQ(again, commands::reference_to(commands::type_key("AppSettings")));
}

TEST(TypeDescriptions, AppSettingsFields) {
  const auto map = assembled();
  const auto& shape = std::get<commands::RecordShape>(named(map, "AppSettings").shape);
  ASSERT_EQ(shape.fields.size(), 105u);
  EXPECT_EQ(shape.fields.front().name, "settings_schema_version");
  EXPECT_EQ(shape.fields.back().name, "recent_dictations");
  std::vector<std::string> required;
  std::size_t documented = 0;
  for (const auto& f : shape.fields) {
    if (!f.optional) required.push_back(f.name);
    documented += !f.doc.empty();
  }
  EXPECT_EQ(required, (std::vector<std::string>{"bindings", "push_to_talk", "audio_feedback", "external_script_path"}));
  EXPECT_EQ(documented, 54u);
  const auto script = field(map, "AppSettings", "external_script_path").type;
  EXPECT_EQ(script, commands::nullable(commands::primitive(commands::Primitive::String)));
  EXPECT_EQ(field(map, "AppSettings", "audio_feedback_volume").type, commands::primitive(commands::Primitive::F32));
  EXPECT_EQ(field(map, "AppSettings", "history_limit").type, commands::primitive(commands::Primitive::Usize));
  EXPECT_EQ(field(map, "AppSettings", "bindings").type,
            describe_map_type(commands::primitive(commands::Primitive::String),
                              commands::reference_to(commands::type_key("ShortcutBinding"))));
  EXPECT_EQ(field(map, "AppSettings", "updates_email").type,
            commands::nullable(commands::reference_to(commands::type_key("PrivateText"))));
  EXPECT_EQ(std::get<TypeExpr>(named(map, "PrivateText").shape), commands::primitive(commands::Primitive::String));
  EXPECT_FALSE(field(map, "FirstRunTryResult", "seconds").optional);
  EXPECT_EQ(std::get<commands::RecordShape>(named(map, "ShortcutBinding").shape).fields.size(), 5u);
  EXPECT_EQ(field(map, "DecodeCostTable", "configs").type,
            commands::list_of(commands::reference_to(commands::type_key("DecodeCost"))));
}

TEST(TypeDescriptions, VariantNamesAsDescribed) {
  const auto map = assembled();
  EXPECT_EQ(variants(map, "ModelUnloadTimeout"),
            (std::vector<std::string>{"never", "immediately", "min_2", "min_5", "min_10", "min_15", "hour_1", "sec_15"}));
  EXPECT_EQ(variants(map, "RecordingRetentionPeriod"),
            (std::vector<std::string>{"never", "preserve_limit", "days_3", "weeks_2", "months_3"}));
  EXPECT_EQ(variants(map, "FirstRunStep"),
            (std::vector<std::string>{"welcome", "language", "permissions", "ai_editor", "try", "email", "ready", "done"}));
  EXPECT_EQ(variants(map, "OverlayPosition"), (std::vector<std::string>{"top", "bottom"}));
  EXPECT_EQ(variants(map, "KeyboardImplementation"), (std::vector<std::string>{"shell_shortcuts", "vireth_keys"}));
  const auto& engine = std::get<commands::EnumShape>(named(map, "SpeechEngineChoice").shape);
  EXPECT_FALSE(engine.variants[0].doc.empty());
  EXPECT_TRUE(engine.variants[1].doc.empty());
  EXPECT_FALSE(engine.variants[5].doc.empty());
}

TEST(TypeDescriptions, SourceNamesTheFileThatDefinesTheType) {
  const auto root = test_fixtures::source_dir();
  for (const auto& [key, description] : assembled()) {
    std::ifstream in(std::filesystem::path(root) / description->source);
    ASSERT_TRUE(in) << key.name << ": " << description->source;
    std::stringstream text;
    text << in.rdbuf();
    const bool defines = text.str().find("struct " + key.name + " {") != std::string::npos ||
                         text.str().find("class " + key.name + " {") != std::string::npos;
    EXPECT_TRUE(defines) << key.name << " in " << description->source;
  }
}

TEST(TypeDescriptions, FlagCommands) {
  const auto command = describe_command_with_flag("set_first_run_try", "Marks the try screen.", std::nullopt, {"active"});
  ASSERT_EQ(command.arguments.size(), 1u);
  EXPECT_EQ(command.arguments[0].first, "active");
  EXPECT_EQ(command.arguments[0].second, commands::primitive(commands::Primitive::Bool));
  EXPECT_FALSE(command.result.has_value());
  EXPECT_FALSE(command.asynchronous);
}

}  // namespace
}  // namespace vireth::settings
