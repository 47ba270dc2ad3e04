// Tests of the BindingResponse description.
#include <gtest/gtest.h>

#include "core/settings/type_descriptions.h"
#include "shortcuts/shortcut/bindings/binding_response.h"

namespace vireth::shortcut {
namespace {

using commands::Primitive;

TEST(BindingResponseDescription, FieldsAndTheBindingItRefersTo) {
  commands::TypeMap map;
  const auto first = describe_type_binding_response(map);  // change_binding
  const auto before = map;
  EXPECT_EQ(describe_type_binding_response(map), first);  // reset_binding
  EXPECT_EQ(map, before);
  EXPECT_EQ(first, commands::reference_to(commands::type_key("BindingResponse")));

  ASSERT_EQ(map.size(), 2u);  // BindingResponse and the ShortcutBinding it registered first
  const auto& binding = map.at(commands::type_key("ShortcutBinding"));
  ASSERT_TRUE(binding.has_value());
  const auto& response = map.at(commands::type_key("BindingResponse"));
  ASSERT_TRUE(response.has_value());
  EXPECT_TRUE(response->doc.empty());
  const commands::FieldEntry expected[] = {
      {"success", false, false, std::nullopt, "", commands::primitive(Primitive::Bool)},
      {"binding", false, false, std::nullopt, "",
       commands::nullable(commands::reference_to(commands::type_key("ShortcutBinding")))},
      {"error", false, false, std::nullopt, "", commands::nullable(commands::primitive(Primitive::String))},
  };
  const auto& fields = std::get<commands::RecordShape>(response->shape).fields;
  ASSERT_EQ(fields.size(), std::size(expected));
  for (std::size_t i = 0; i < fields.size(); ++i) EXPECT_EQ(fields[i], expected[i]) << i;
  EXPECT_TRUE(response->source.starts_with("src/shortcuts/shortcut/"));

  // The settings described afterwards refer to that one ShortcutBinding: 31 settings types in all.
  settings::describe_type_app_settings(map);
  EXPECT_EQ(map.size(), 32u);
}

}  // namespace
}  // namespace vireth::shortcut
