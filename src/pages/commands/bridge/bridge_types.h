// Every named type that crosses the command bridge, by name: the owners' own descriptions where
// the owner describes its types, and the shapes of the rest, so that a command row's type words
// resolve to registered descriptions.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "core/bridge/type_map.h"

namespace vireth::commands {

// Registers the named type (and every type it uses) and returns its reference; none for a name
// that is not a bridge type.
std::optional<TypeExpr> resolve_bridge_type(std::string_view name, TypeMap& map);

// The names resolve_bridge_type knows, in the order of the owners.
std::span<const std::string_view> bridge_type_names();

}  // namespace vireth::commands
