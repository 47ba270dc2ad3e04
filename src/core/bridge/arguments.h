// The decoding of one call's declared arguments: a plain or optional value from the member of the
// argument object under its camelCase key, or a shared service by its type. Each refusal is the
// whole message the page receives ("invalid args `level` for command `set_log_level`: command
// set_log_level missing required key level").
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/bridge/dispatcher.h"
#include "core/bridge/services.h"
#include "core/json_wire/wire.h"

namespace vireth::commands {

using wire::read_value;

// "invalid args `{key}` for command `{command}`: {cause}".
std::string invalid_args(std::string_view key, std::string_view command, std::string_view cause);
// The message of a service argument whose type was never registered.
std::string unregistered_service(std::string_view key, std::string_view command);

// Reads the arguments of one call. The call and the services must outlive it.
class Arguments {
 public:
  Arguments(const CommandCall& call, const Services& services) : call_(call), services_(services) {}

  std::string_view command() const { return call_.name; }
  const CommandCall& call() const { return call_; }

  // A plain value: the member under `key`, decoded into T (wire::read_value and the records'
  // overloads). A missing key, a body that is not an object, or a raw byte body is refused.
  template <class T>
  wire::Result<T> value(std::string_view key) const {
    auto member = find(key, false);
    if (!member) return std::unexpected(member.error());
    T out{};
    if (auto read = read_value(wire::Json(**member), out); !read) return std::unexpected(invalid_args(key, command(), read.error()));
    return out;
  }

  // An optional value: a missing key and JSON null are both absent; a wrong type is refused.
  template <class T>
  wire::Result<std::optional<T>> optional(std::string_view key) const {
    auto member = find(key, true);
    if (!member) return std::unexpected(member.error());
    if (!*member || (*member)->is_null()) return std::optional<T>();
    T out{};
    if (auto read = read_value(wire::Json(**member), out); !read) return std::unexpected(invalid_args(key, command(), read.error()));
    return std::optional<T>(std::move(out));
  }

  // The registered service of type T; `key` names the argument in the refusal.
  template <class T>
  wire::Result<T*> service(std::string_view key) const {
    if (auto* found = services_.find<T>()) return found;
    return std::unexpected(unregistered_service(key, command()));
  }

 private:
  // The member under `key`: nullptr when absent and `optional`; a refusal otherwise.
  wire::Result<const wire::OrderedJson*> find(std::string_view key, bool optional) const;

  const CommandCall& call_;
  const Services& services_;
};

}  // namespace vireth::commands

// In a command body taking `const Arguments& a`: binds `name` to the registered service of `type`,
// or returns the refusal naming `key` from the enclosing body.
#define VIRETH_SERVICE(name, type, key)     \
  auto name##_found = a.service<type>(key); \
  if (!name##_found) return std::unexpected(name##_found.error()); \
  auto& name = **name##_found
