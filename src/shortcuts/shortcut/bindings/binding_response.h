// The answer of the binding commands (change and reset of a binding) and its type description
// for the pages. Kept apart from the chord parser in the folder above: the parser sits below the
// settings, while this record carries a settings binding.
#pragma once

#include <optional>
#include <string>

#include "core/bridge/type_map.h"
#include "core/settings/records.h"

namespace vireth::shortcut {

struct BindingResponse {
  bool success = false;
  std::optional<settings::ShortcutBinding> binding;  // the updated binding on success
  std::optional<std::string> error;                  // the message on failure
};

// {"success", "binding" (the binding or null), "error" (the message or null)}, as the pages read it.
wire::OrderedJson to_json(const BindingResponse& response);

// Registers the description of BindingResponse (and, through its `binding` field, of
// ShortcutBinding) once in the shared type map and returns a reference to it.
commands::TypeExpr describe_type_binding_response(commands::TypeMap& map);

}  // namespace vireth::shortcut
