// Minimal form of the command bridge's dispatcher: one page call as the shell hands it to the
// core, and the selection of its command by name. The command registry replaces this file in
// place with the command table; until then no name has a handler, so every call is released
// unanswered and the shell answers the page "Command {name} not found".
#pragma once

#include <functional>
#include <string>

#include "json_wire/wire.h"

namespace vireth::commands {

// The one-shot answer channel of a call: the handler's value, or its error message (sent to the
// page as a JSON string). Called at most once.
using CommandReply = std::function<void(wire::Result<wire::OrderedJson>)>;

// One page call.
struct CommandCall {
  std::string name;             // snake_case, e.g. "get_app_settings"
  wire::OrderedJson arguments;  // keyed by the camelCase argument names
  std::string page;             // label of the calling window ("main", "answer_card", ...)
  CommandReply reply;
};

// Selects the command whose name equals `call.name` byte for byte and hands the call to its
// handler: true when a handler took the call (it answers now or from a task); false when no
// command has that name: the call is released unanswered and the shell answers the page.
bool invoke_dispatcher(CommandCall call);

}  // namespace vireth::commands
