// The page bindings written from the bridge registry: the bridge types as TypeScript, a typed
// `commands` object with one function per command calling the bridge's invoke, and the typed
// events. The text depends on nothing but the registry, so regenerating it from an unchanged
// table gives the same bytes.
#pragma once

#include <cstddef>
#include <string>

#include "core/bridge/type_map.h"

namespace vireth::commands {

struct RegistryCounts {
  std::size_t commands = 0;
  std::size_t tasks = 0;
  std::size_t result_form = 0;  // the binding resolves to { status, data | error }
  std::size_t plain_form = 0;   // the binding resolves to the value itself (nothing included)
  std::size_t types = 0;
  std::size_t events = 0;
};

RegistryCounts count_registry(const BridgeRegistry& registry);

// The TypeScript form of one type expression.
std::string typescript_type(const TypeExpr& type);

// The whole bindings module.
std::string write_bindings_ts(const BridgeRegistry& registry);

}  // namespace vireth::commands
