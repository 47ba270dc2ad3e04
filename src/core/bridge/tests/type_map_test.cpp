// Tests of the registration step: once per key, placeholder first.
#include <gtest/gtest.h>

#include "core/bridge/type_map.h"

namespace vireth::commands {
namespace {

TEST(TypeMap, RegistersOnceAndStopsAtItsOwnPlaceholder) {
  TypeMap map;
  int builds = 0;
  const auto key = type_key("Node");
  std::function<NamedType(TypeMap&)> build = [&](TypeMap& m) {
    ++builds;
    EXPECT_FALSE(m.at(key).has_value());  // a placeholder while the shape is built
    const auto self = register_type(m, key, build);  // a type that leads back to itself
    return NamedType{"Node", "", std::nullopt, key, "x", RecordShape{"Node", {{"next", true, false, std::nullopt, "", nullable(self)}}}};
  };
  const auto first = register_type(map, key, build);
  const auto second = register_type(map, key, build);
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first.kind, TypeExpr::Kind::reference);
  ASSERT_TRUE(map.at(key).has_value());
  EXPECT_NE(type_key("Node").id, type_key("Edge").id);
  EXPECT_EQ(describe_type_editor_state(map), describe_type_editor_state(map));
  EXPECT_EQ(map.size(), 2u);
}

}  // namespace
}  // namespace vireth::commands
