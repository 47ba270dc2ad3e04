// The described fields of the settings types as data (type_descriptions_data.cpp and
// type_descriptions.cpp).
#pragma once

#include <string_view>

namespace vireth::settings::described {

struct FieldRow {
  std::string_view name;
  std::string_view type;  // "u32", "list<string>", "map<ShortcutBinding>", "nullable<i64>", a type name
  bool optional;
  std::string_view doc;
};

extern const FieldRow kAppSettingsFields[105];

}  // namespace vireth::settings::described
