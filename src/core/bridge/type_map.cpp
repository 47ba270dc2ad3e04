// The bridge registry (see type_map.h).
#include "core/bridge/type_map.h"

#include <set>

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

TypeExpr map_of(TypeExpr key, TypeExpr value) {
  TypeExpr e;
  e.kind = TypeExpr::Kind::map;
  e.inner = {std::move(key), std::move(value)};
  return e;
}

std::string_view wire_string(const VariantEntry& variant) { return variant.wire.empty() ? variant.name : variant.wire; }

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

TypeExpr register_plain_enum(TypeMap& map, std::string_view name, std::string_view doc, std::string_view source,
                             std::span<const std::string_view> strings, std::span<const std::string_view> docs) {
  const auto key = type_key(name);
  return register_type(map, key, [&](TypeMap&) {
    EnumShape shape{std::string(name), key, {}};
    for (std::size_t i = 0; i < strings.size(); ++i) {
      shape.variants.push_back({std::string(strings[i]), i < docs.size() ? std::string(docs[i]) : ""});
    }
    return NamedType{std::string(name), std::string(doc), std::nullopt, key, std::string(source), std::move(shape)};
  });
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
                     std::nullopt, key, "src/core/settings/records.h", std::move(shape)};
  });
}

// ---- Type words ----

namespace {

constexpr std::pair<std::string_view, Primitive> kWords[] = {
    {"boolean", Primitive::Bool}, {"string", Primitive::String}, {"uint8", Primitive::U8},
    {"uint32", Primitive::U32},   {"uint64", Primitive::U64},    {"int32", Primitive::I32},
    {"int64", Primitive::I64},    {"float32", Primitive::F32},   {"float64", Primitive::F64}};

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool is_type_name(std::string_view s) {
  if (s.empty() || s.front() < 'A' || s.front() > 'Z') return false;
  for (const char c : s) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

bool is_camel_key(std::string_view s) {
  if (s.empty() || s.front() < 'a' || s.front() > 'z') return false;
  for (const char c : s) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

}  // namespace

std::string_view primitive_word(Primitive p) {
  for (const auto& [word, primitive] : kWords) {
    if (primitive == p) return word;
  }
  switch (p) {
    case Primitive::I8: return "int8";
    case Primitive::I16: return "int16";
    case Primitive::I128: return "int128";
    case Primitive::Isize: return "int64";
    case Primitive::U16: return "uint16";
    case Primitive::U128: return "uint128";
    case Primitive::Usize: return "uint64";
    case Primitive::Char: return "string";
    default: return "?";
  }
}

wire::Result<TypeExpr> parse_type_words(std::string_view words, TypeMap& map, const NamedTypeResolver& resolve) {
  const auto text = trim(words);
  constexpr std::string_view kOrNull = " or null";
  constexpr std::string_view kListOf = "list of ";
  if (text.size() > kOrNull.size() && text.ends_with(kOrNull)) {
    auto inner = parse_type_words(text.substr(0, text.size() - kOrNull.size()), map, resolve);
    if (!inner) return inner;
    if (inner->kind == TypeExpr::Kind::nullable) return std::unexpected("\"" + std::string(text) + "\" is null twice");
    return nullable(std::move(*inner));
  }
  if (text.starts_with(kListOf)) {
    auto inner = parse_type_words(text.substr(kListOf.size()), map, resolve);
    if (!inner) return inner;
    return list_of(std::move(*inner));
  }
  for (const auto& [word, p] : kWords) {
    if (text == word) return primitive(p);
  }
  auto name = text;
  if (name.size() > 2 && name.front() == '`' && name.back() == '`') name = name.substr(1, name.size() - 2);
  if (!is_type_name(name)) return std::unexpected("\"" + std::string(text) + "\" is not a type");
  auto resolved = resolve(name, map);
  if (!resolved) return std::unexpected("the type " + std::string(name) + " is not registered");
  return std::move(*resolved);
}

// ---- The registry ----

std::span<const TypedEventRow> typed_event_rows() {
  static constexpr TypedEventRow kRows[] = {
      {"history-update-payload", "historyUpdatePayload", "HistoryUpdatePayload"},
      {"stream-text-event", "streamTextEvent", "StreamTextEvent"},
      {"stream-phase-event", "streamPhaseEvent", "StreamPhaseEvent"},
      {"answer-card-update", "answerCardUpdate", "AnswerCardUpdatePayload"},
      {"answer-card-state", "answerCardState", "AnswerCardStatePayload"},
      {"overlay-learned", "overlayLearned", "OverlayLearned"},
      {"overlay-command", "overlayCommand", "OverlayCommand"},
      {"overlay-command-working", "overlayCommandWorking", "OverlayCommandStep"},
      {"overlay-command-result", "overlayCommandResult", "OverlayCommandResult"},
      {"overlay-mode-toast", "overlayModeToast", "OverlayModeToast"},
      {"model-download-progress", "modelDownloadProgress", "SpeechDownloadProgress"},
      {"model-download-failed", "modelDownloadFailed", "SpeechDownloadFailure"},
      {"editor-model-download-progress", "editorModelDownloadProgress", "ModelDownloadProgress"},
      {"knowledge-progress", "knowledgeProgress", "KnowledgeProgress"},
  };
  return kRows;
}

std::string camel_case(std::string_view snake) {
  std::string out;
  bool upper = false;
  for (const char c : snake) {
    if (c == '_') {
      upper = !out.empty();
      continue;
    }
    out.push_back(upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    upper = false;
  }
  return out;
}

namespace {

// The command entry of one row, or the fault that keeps it out.
wire::Result<CommandDescription> describe_row(const CommandRow& row, TypeMap& map, const NamedTypeResolver& resolve) {
  CommandDescription command{std::string(row.name), std::string(row.doc), std::nullopt, {}, std::nullopt, row.task, row.form};
  const std::string name(row.name);
  std::set<std::string, std::less<>> keys;
  for (auto rest = trim(row.arguments); !rest.empty();) {
    const auto comma = rest.find(',');
    const auto pair = trim(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : trim(rest.substr(comma + 1));
    const auto colon = pair.find(':');
    const auto key = trim(pair.substr(0, colon));
    if (colon == std::string_view::npos || !is_camel_key(key)) {
      return std::unexpected(name + ": the argument \"" + std::string(pair) + "\" is not \"camelKey: type\"");
    }
    if (!keys.insert(std::string(key)).second) return std::unexpected(name + ": the argument " + std::string(key) + " is declared twice");
    auto type = parse_type_words(pair.substr(colon + 1), map, resolve);
    if (!type) return std::unexpected(name + ": argument " + std::string(key) + ": " + type.error());
    command.arguments.emplace_back(std::string(key), std::move(*type));
  }
  auto result = trim(row.result);
  constexpr std::string_view kOrError = " or error";
  if (result.ends_with(kOrError)) {
    if (row.form != ResultForm::value_or_error) return std::unexpected(name + ": the result names an error but the form cannot fail");
    result = trim(result.substr(0, result.size() - kOrError.size()));
  }
  if (row.form == ResultForm::nothing) {
    if (!result.empty()) return std::unexpected(name + ": answers nothing but declares the result \"" + std::string(result) + "\"");
    return command;
  }
  if (result.empty()) return std::unexpected(name + ": the row declares no result");
  if (result == "null") {
    if (row.form != ResultForm::value_or_error) return std::unexpected(name + ": a plain result of null is the form nothing");
    return command;  // answers JSON null
  }
  auto type = parse_type_words(result, map, resolve);
  if (!type) return std::unexpected(name + ": result: " + type.error());
  command.result = std::move(*type);
  return command;
}

void collect_references(const TypeExpr& e, std::vector<TypeKey>& out) {
  if (e.kind == TypeExpr::Kind::reference) out.push_back(e.reference);
  for (const auto& inner : e.inner) collect_references(inner, out);
}

void collect_fields(const std::vector<FieldEntry>& fields, std::vector<TypeKey>& out) {
  for (const auto& f : fields) collect_references(f.type, out);
}

}  // namespace

BridgeRegistry build_registry(std::span<const CommandRow> rows, std::span<const TypedEventRow> events,
                              const NamedTypeResolver& resolve) {
  BridgeRegistry registry;
  for (const auto& row : rows) {
    auto command = describe_row(row, registry.types, resolve);
    if (command) {
      registry.commands.push_back(std::move(*command));
    } else {
      registry.faults.push_back(command.error());
    }
  }
  for (const auto& event : events) {
    auto payload = parse_type_words(event.payload, registry.types, resolve);
    if (payload) {
      registry.events.push_back({std::string(event.name), std::string(event.binding), std::move(*payload)});
    } else {
      registry.faults.push_back("event " + std::string(event.name) + ": " + payload.error());
    }
  }
  // Every type a description refers to must itself be described.
  for (const auto& [key, description] : registry.types) {
    if (!description) {
      registry.faults.push_back("the type " + key.name + " was left unfinished");
      continue;
    }
    std::vector<TypeKey> references;
    if (const auto* record = std::get_if<RecordShape>(&description->shape)) {
      collect_fields(record->fields, references);
    } else if (const auto* enumeration = std::get_if<EnumShape>(&description->shape)) {
      for (const auto& v : enumeration->variants) collect_fields(v.fields, references);
      if (enumeration->form == EnumForm::internally_tagged && enumeration->tag.empty()) {
        registry.faults.push_back("the type " + key.name + " is internally tagged without a tag member");
      }
    } else {
      collect_references(std::get<TypeExpr>(description->shape), references);
    }
    for (const auto& r : references) {
      const auto it = registry.types.find(r);
      if (it == registry.types.end() || !it->second) {
        registry.faults.push_back("the type " + key.name + " uses " + r.name + ", which is not registered");
      }
    }
  }
  return registry;
}

}  // namespace vireth::commands
