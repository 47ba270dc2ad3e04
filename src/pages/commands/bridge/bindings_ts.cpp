// The bindings module (see bindings_ts.h).
#include "pages/commands/bridge/bindings_ts.h"

#include <sstream>
#include <vector>

namespace vireth::commands {
namespace {

// A doc text as the lines of a comment: each line trimmed, "*/" broken up.
std::vector<std::string> doc_lines(std::string_view doc) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= doc.size()) {
    const auto end = std::min(doc.find('\n', start), doc.size());
    auto line = doc.substr(start, end - start);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    std::string text(line);
    for (std::size_t at; (at = text.find("*/")) != std::string::npos;) text.replace(at, 2, "* /");
    if (!text.empty()) lines.push_back(std::move(text));
    start = end + 1;
  }
  return lines;
}

void write_doc(std::ostream& out, std::string_view doc, std::string_view indent) {
  const auto lines = doc_lines(doc);
  if (lines.empty()) return;
  if (lines.size() == 1) {
    out << indent << "/** " << lines[0] << " */\n";
    return;
  }
  out << indent << "/**\n";
  for (const auto& line : lines) out << indent << " * " << line << "\n";
  out << indent << " */\n";
}

std::string ts_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

// The members of an object type on one line: "a: T; b?: U".
std::string inline_members(const std::vector<FieldEntry>& fields) {
  std::string out;
  for (const auto& f : fields) {
    if (f.not_sent) continue;
    out += (out.empty() ? "" : "; ") + f.name + (f.optional ? "?: " : ": ") + typescript_type(f.type);
  }
  return out;
}

void write_type(std::ostream& out, const NamedType& type) {
  write_doc(out, type.doc, "");
  if (const auto* record = std::get_if<RecordShape>(&type.shape)) {
    out << "export type " << type.name << " = {\n";
    for (const auto& f : record->fields) {
      if (f.not_sent) continue;  // kept by the core, never sent
      write_doc(out, f.doc, "  ");
      out << "  " << f.name << (f.optional ? "?: " : ": ") << typescript_type(f.type) << ";\n";
    }
    out << "};\n\n";
    return;
  }
  if (const auto* alias = std::get_if<TypeExpr>(&type.shape)) {
    out << "export type " << type.name << " = " << typescript_type(*alias) << ";\n\n";
    return;
  }
  const auto& enumeration = std::get<EnumShape>(type.shape);
  out << "export type " << type.name << " =";
  if (enumeration.variants.empty()) out << " never";
  for (const auto& v : enumeration.variants) {
    if (v.skip) continue;
    out << "\n";
    write_doc(out, v.doc, "  ");
    const auto tag = ts_string(wire_string(v));
    const auto members = inline_members(v.fields);
    switch (enumeration.form) {
      case EnumForm::plain: out << "  | " << tag; break;
      case EnumForm::internally_tagged:
        out << "  | { " << enumeration.tag << ": " << tag << (members.empty() ? "" : "; " + members) << " }";
        break;
      case EnumForm::externally_tagged:
        if (v.fields.empty()) {
          out << "  | " << tag;
        } else {
          out << "  | { " << wire_string(v) << ": { " << members << " } }";
        }
        break;
    }
  }
  out << ";\n\n";
}

std::string value_type(const CommandDescription& command) {
  return command.result ? typescript_type(*command.result) : "null";
}

void write_command(std::ostream& out, const CommandDescription& command) {
  write_doc(out, command.doc, "  ");
  std::string parameters;
  std::string keys;
  for (const auto& [key, type] : command.arguments) {
    parameters += (parameters.empty() ? "" : ", ") + key + ": " + typescript_type(type);
    keys += (keys.empty() ? "" : ", ") + key;
  }
  const auto value = value_type(command);
  const auto call = "invoke<" + value + ">(" + ts_string(command.name) + ", " + (keys.empty() ? "{}" : "{ " + keys + " }") + ")";
  out << "  async " << camel_case(command.name) << "(" << parameters << "): ";
  if (command.form == ResultForm::value_or_error) {
    out << "Promise<CommandOutcome<" << value << ">> {\n    return outcome(" << call << ");\n  },\n";
  } else {
    out << "Promise<" << value << "> {\n    return " << call << ";\n  },\n";
  }
}

}  // namespace

RegistryCounts count_registry(const BridgeRegistry& registry) {
  RegistryCounts counts;
  counts.commands = registry.commands.size();
  for (const auto& c : registry.commands) {
    counts.tasks += c.asynchronous;
    (c.form == ResultForm::value_or_error ? counts.result_form : counts.plain_form) += 1;
  }
  counts.types = registry.types.size();
  counts.events = registry.events.size();
  return counts;
}

std::string typescript_type(const TypeExpr& type) {
  switch (type.kind) {
    case TypeExpr::Kind::primitive:
      switch (type.primitive) {
        case Primitive::Bool: return "boolean";
        case Primitive::String:
        case Primitive::Char: return "string";
        default: return "number";
      }
    case TypeExpr::Kind::list: {
      const auto element = typescript_type(type.inner.at(0));
      return element.find(' ') == std::string::npos ? element + "[]" : "(" + element + ")[]";
    }
    case TypeExpr::Kind::map: return "{ [key in " + typescript_type(type.inner.at(0)) + "]?: " + typescript_type(type.inner.at(1)) + " }";
    case TypeExpr::Kind::nullable: return typescript_type(type.inner.at(0)) + " | null";
    case TypeExpr::Kind::reference: return type.reference.name;
  }
  return "unknown";
}

std::string write_bindings_ts(const BridgeRegistry& registry) {
  std::ostringstream out;
  out << "// The page bindings of the command bridge, written by bridge-dump from the command table and the\n"
         "// bridge types. Do not edit: change the rows or the type descriptions and run bridge-dump again.\n"
         "import { emit, invoke, listen, once, type EventDelivery, type UnlistenFn } from \"./bridge\";\n\n"
         "/** What the binding of a command that can fail resolves to. */\n"
         "export type CommandOutcome<T> = { status: \"ok\"; data: T } | { status: \"error\"; error: string };\n\n"
         "// The core's error value resolves as an outcome; a script error object rejects.\n"
         "async function outcome<T>(call: Promise<T>): Promise<CommandOutcome<T>> {\n"
         "  try {\n"
         "    return { status: \"ok\", data: await call };\n"
         "  } catch (error) {\n"
         "    if (error instanceof Error) throw error;\n"
         "    return { status: \"error\", error: error as string };\n"
         "  }\n"
         "}\n\n";
  for (const auto& [key, type] : registry.types) {
    if (type) write_type(out, *type);
  }
  out << "export const commands = {\n";
  for (const auto& command : registry.commands) write_command(out, command);
  out << "};\n\n";
  out << "function typedEvent<T>(name: string) {\n"
         "  return {\n"
         "    listen: (handler: (event: EventDelivery<T>) => void): Promise<UnlistenFn> => listen<T>(name, handler),\n"
         "    once: (handler: (event: EventDelivery<T>) => void): Promise<UnlistenFn> => once<T>(name, handler),\n"
         "    emit: (payload: T): Promise<void> => emit(name, payload),\n"
         "  };\n"
         "}\n\n"
         "export const typedEvents = {\n";
  for (const auto& event : registry.events) {
    out << "  " << event.binding << ": typedEvent<" << typescript_type(event.payload) << ">(" << ts_string(event.name) << "),\n";
  }
  out << "};\n\n";
  out << "/** The payload of each typed event, by the event's name. */\n"
         "export type EventPayloads = {\n";
  for (const auto& event : registry.events) {
    out << "  " << ts_string(event.name) << ": " << typescript_type(event.payload) << ";\n";
  }
  out << "};\n";
  return out.str();
}

}  // namespace vireth::commands
