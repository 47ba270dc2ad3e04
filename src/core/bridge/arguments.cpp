// Argument decoding of the command bridge.
#include "core/bridge/arguments.h"

namespace vireth::commands {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view cause) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(cause);
}

std::string unregistered_service(std::string_view key, std::string_view command) {
  return "the service for argument `" + std::string(key) + "` of command `" + std::string(command) +
         "` was never registered with the application";
}

wire::Result<const wire::OrderedJson*> Arguments::find(std::string_view key, bool optional) const {
  const std::string name(key);
  if (call_.raw_body) {
    return std::unexpected(invalid_args(key, command(), "command " + call_.name + " expected a value for key " + name +
                                                            " but the IPC call used a bytes payload"));
  }
  const auto& body = call_.arguments;
  const auto it = body.is_object() ? body.find(name) : body.end();
  if (it != body.end()) return &*it;
  if (optional) return nullptr;
  return std::unexpected(invalid_args(key, command(), "command " + call_.name + " missing required key " + name));
}

}  // namespace vireth::commands
