// Minimal type map (see type_map.h).
#include "commands/type_map.h"

namespace vireth::commands {

TypeExpr primitive(Primitive p) {
  TypeExpr e;
  e.primitive = p;
  return e;
}

TypeExpr list_of(TypeExpr element) {
  TypeExpr e;
  e.kind = TypeExpr::Kind::list;
  e.inner.push_back(std::move(element));
  return e;
}

TypeExpr nullable(TypeExpr inner) {
  TypeExpr e;
  e.kind = TypeExpr::Kind::nullable;
  e.inner.push_back(std::move(inner));
  return e;
}

TypeExpr reference_to(TypeKey key) {
  TypeExpr e;
  e.kind = TypeExpr::Kind::reference;
  e.reference = std::move(key);
  return e;
}

TypeKey type_key(std::string_view name) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
  return {std::string(name), hash};
}

TypeExpr register_type(TypeMap& map, const TypeKey& key, const std::function<NamedType(TypeMap&)>& build) {
  if (!map.contains(key)) {
    map.emplace(key, std::nullopt);
    NamedType finished = build(map);
    map[key] = std::move(finished);
  }
  return reference_to(key);
}

TypeExpr describe_type_editor_state(TypeMap& map) {
  const auto key = type_key("EditorState");
  return register_type(map, key, [&](TypeMap&) {
    RecordShape shape{"EditorState",
                      {{"turned_on", true, false, std::nullopt,
                        "The app turned the switch on (and saw it on) at least once.", primitive(Primitive::Bool)},
                       {"failed", true, false, std::nullopt,
                        "Presses in a row it could not confirm (or could not send); back to 0 whenever the "
                        "editor's text is seen readable.",
                        primitive(Primitive::U8)}}};
    return NamedType{"EditorState", "What the app did with one editor's \"screen reader support\" switch.",
                     std::nullopt, key, "src/settings/records.h", std::move(shape)};
  });
}

}  // namespace vireth::commands
