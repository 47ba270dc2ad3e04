// The registry of what crosses the command bridge: one description per named type (a record, an
// enumeration or an alias), the type words the command rows declare their arguments and results
// in, and one entry per command of the table, built from the rows' declarations, plus the typed
// events. The page bindings are generated from this registry, so the names, keys, optionality
// and enumeration strings here are exactly what travels.
//
// Wire rules the descriptions follow:
// - a record is a JSON object with one member per sent field, in field order, keyed by the
//   field's name as written here; a nullable field is JSON null when it has no value; a field
//   that may be absent may be missing from an incoming object and then takes its default; a
//   field marked not sent is never serialised;
// - a plain enumeration is the string of its variant (`wire_string`);
// - an internally tagged enumeration is an object whose tag member holds the variant's string
//   and whose other members are the variant's fields; an externally tagged one is a string for a
//   unit variant and { "<variant>": { fields } } for a variant with data;
// - every number travels as a JSON number within its width.
//
// Thread rules: descriptions and the registry are built on one thread and then only read.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/bridge/dispatcher.h"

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
TypeExpr map_of(TypeExpr key, TypeExpr value);

struct FieldEntry {
  std::string name;       // the member's key on the wire
  bool optional = false;  // may be absent from an incoming object (then its default)
  bool flatten = false;
  std::optional<std::string> deprecation;
  std::string doc;
  TypeExpr type;
  bool not_sent = false;  // kept in the record, never serialised
  bool operator==(const FieldEntry&) const = default;
};

struct VariantEntry {
  std::string name;
  std::string doc;
  std::optional<std::string> deprecation;
  bool skip = false;
  std::string wire;                // the string (or tag value) as it travels; empty: `name`
  std::vector<FieldEntry> fields;  // the data of a variant with data
  bool operator==(const VariantEntry&) const = default;
};

std::string_view wire_string(const VariantEntry& variant);

// How an enumeration travels: the variant's string; an object with a tag member; or a string
// for a unit variant and a one-member object for a variant with data.
enum class EnumForm { plain, internally_tagged, externally_tagged };

struct RecordShape {
  std::string name;
  std::vector<FieldEntry> fields;
  bool operator==(const RecordShape&) const = default;
};

struct EnumShape {
  std::string name;
  TypeKey key;
  std::vector<VariantEntry> variants;
  EnumForm form = EnumForm::plain;
  std::string tag;  // the tag member of an internally tagged enumeration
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

// Registers a plain enumeration whose variants travel as `strings` (one doc per string, or none).
TypeExpr register_plain_enum(TypeMap& map, std::string_view name, std::string_view doc, std::string_view source,
                             std::span<const std::string_view> strings, std::span<const std::string_view> docs = {});

// One command as the pages' bindings see it.
struct CommandDescription {
  std::string name;
  std::string doc;
  std::optional<std::string> deprecation;
  std::vector<std::pair<std::string, TypeExpr>> arguments;  // keyed by camelCase; shell-supplied arguments left out
  std::optional<TypeExpr> result;                           // none: the command answers JSON null
  bool asynchronous = false;                                // runs as a task
  ResultForm form = ResultForm::value_or_error;
  bool operator==(const CommandDescription&) const = default;
};

// EditorState (turned_on, failed): what the app did with one web editor's screen-reader switch.
TypeExpr describe_type_editor_state(TypeMap& map);

// ---- Type words ----

// Registers the named type `name` (with everything it uses) and returns its reference; none when
// no owner describes a type of that name.
using NamedTypeResolver = std::function<std::optional<TypeExpr>(std::string_view name, TypeMap& map)>;

// Reads the catalogue's type words: "boolean", "string", "uint8", "uint32", "uint64", "int32",
// "int64", "float32", "float64", "X or null", "list of X", or a type name (backticks allowed).
// A failure names the word that is not a type.
wire::Result<TypeExpr> parse_type_words(std::string_view words, TypeMap& map, const NamedTypeResolver& resolve);

// The catalogue's word for a primitive ("uint32"; "uint64" for the pointer-sized unsigned).
std::string_view primitive_word(Primitive p);

// ---- The registry ----

struct EventDescription {
  std::string name;     // "history-update-payload"
  std::string binding;  // "historyUpdatePayload"
  TypeExpr payload;
};

struct TypedEventRow {
  std::string_view name;
  std::string_view binding;
  std::string_view payload;  // a type name
};

// The events whose payload types the bindings offer as typed event objects.
std::span<const TypedEventRow> typed_event_rows();

struct BridgeRegistry {
  std::vector<CommandDescription> commands;  // in table order
  TypeMap types;                             // every type a command or a typed event uses
  std::vector<EventDescription> events;
  std::vector<std::string> faults;  // declarations that do not describe a bridge value
};

// Builds the registry from the rows (in table order) and the typed events. A row without a
// declaration, a word that is not a type, a type name no owner describes and a reference left
// unresolved are faults; the commands concerned are left out.
BridgeRegistry build_registry(std::span<const CommandRow> rows, std::span<const TypedEventRow> events,
                              const NamedTypeResolver& resolve);

// "change_ptt_setting" -> "changePttSetting".
std::string camel_case(std::string_view snake);

}  // namespace vireth::commands
