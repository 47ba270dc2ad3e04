// Minimal form of the command surface's type descriptions: the shapes that describe a value
// crossing the command bridge, the type map that holds one description per named type, and the
// registration step every describe operation shares. The command surface replaces this file in
// place with the full registry.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vireth::commands {

enum class Primitive { I8, I16, I32, I64, I128, Isize, U8, U16, U32, U64, U128, Usize, F32, F64, Bool, Char, String };

// The type's name and a 64-bit value fixed per type; ordered by name bytes, then the value.
struct TypeKey {
  std::string name;
  std::uint64_t id = 0;
  auto operator<=>(const TypeKey&) const = default;
};

struct TypeExpr {
  enum class Kind { primitive, list, map, nullable, reference };
  Kind kind = Kind::primitive;
  Primitive primitive = Primitive::Bool;
  std::vector<TypeExpr> inner;  // list: element; map: key, value; nullable: inner
  TypeKey reference;            // with an empty list of generic arguments
  bool operator==(const TypeExpr&) const = default;
};

TypeExpr primitive(Primitive p);
TypeExpr list_of(TypeExpr element);
TypeExpr nullable(TypeExpr inner);
TypeExpr reference_to(TypeKey key);

struct FieldEntry {
  std::string name;
  bool optional = false;
  bool flatten = false;
  std::optional<std::string> deprecation;
  std::string doc;
  TypeExpr type;
  bool operator==(const FieldEntry&) const = default;
};

struct VariantEntry {
  std::string name;
  std::string doc;
  std::optional<std::string> deprecation;
  bool skip = false;
  bool operator==(const VariantEntry&) const = default;
};

struct RecordShape {
  std::string name;
  std::vector<FieldEntry> fields;
  bool operator==(const RecordShape&) const = default;
};

struct EnumShape {
  std::string name;
  TypeKey key;
  std::vector<VariantEntry> variants;
  bool operator==(const EnumShape&) const = default;
};

struct NamedType {
  std::string name;
  std::string doc;
  std::optional<std::string> deprecation;
  TypeKey key;
  std::string source;  // where the type is defined in this tree
  std::variant<RecordShape, EnumShape, TypeExpr> shape;  // a record, an enumeration or an alias
  bool operator==(const NamedType&) const = default;
};

// Finished descriptions, or an empty placeholder while a type's shape is being built.
using TypeMap = std::map<TypeKey, std::optional<NamedType>>;

// A key whose 64-bit part is derived from the name (stable between runs).
TypeKey type_key(std::string_view name);

// Registers the type once: a placeholder goes in first, so a type that leads back to itself
// stops there; `build` makes the finished description. Returns the reference either way.
TypeExpr register_type(TypeMap& map, const TypeKey& key, const std::function<NamedType(TypeMap&)>& build);

// One command as the pages' bindings see it.
struct CommandDescription {
  std::string name;
  std::string doc;
  std::optional<std::string> deprecation;
  std::vector<std::pair<std::string, TypeExpr>> arguments;  // shell-supplied arguments left out
  std::optional<TypeExpr> result;
  bool asynchronous = false;
};

// EditorState (turned_on, failed): what the app did with one web editor's screen-reader switch.
TypeExpr describe_type_editor_state(TypeMap& map);

}  // namespace vireth::commands
