// The command bridge: one page call as the shell hands it to the core, the command table that
// maps a command's name to its handler, and the dispatcher the shell calls for every call whose
// name has no "plugin:" prefix.
//
// Thread rules: the shell calls invoke_dispatcher on the main thread, one call at a time; the
// handler of a synchronous command runs there, to completion. A command that runs as a task is
// moved onto the runtime's workers and answers from there, so task answers may arrive in any
// order. The table holds no lock of its own beyond the installation slot.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/bridge/services.h"
#include "core/json_wire/wire.h"
#include "core/runtime/runtime.h"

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
  // A raw byte body in place of the argument object (no page sends one); every declared value
  // argument is then refused.
  std::optional<std::string> raw_body;
};

class Arguments;

// How a command answers the page: `nothing` (JSON null, never an error), a `plain` value (never
// an error), or `value_or_error` (the value, or an error message the page receives as the call's
// error; "null or error" answers JSON null on success).
enum class ResultForm { nothing, plain, value_or_error };

// One row of the command table: the name, where it runs, and the body, which obtains its
// declared arguments in order from `Arguments` and answers with a value or a message.
//
// The row also declares what crosses the bridge, in the catalogue's type words ("boolean",
// "string", "uint32", "int64", "float64", "X or null", "list of X", or a named type such as
// "AppSettings"): `arguments` lists "camelKey: type" pairs separated by ", " (empty: none), and
// `result` is the answered value's type ("null" for "null or error"; empty for `nothing`). The
// bindings the pages compile against are generated from these declarations.
struct CommandRow {
  std::string_view name;
  bool task = false;  // runs on the runtime's workers
  wire::Result<wire::OrderedJson> (*run)(const Arguments& arguments) = nullptr;
  ResultForm form = ResultForm::value_or_error;
  std::string_view arguments;
  std::string_view result;
  std::string_view doc;  // the pages' documentation of the command (lines split at '\n'), or none
  // In place of `run`, a body that answers later: it is handed the call's reply and answers it
  // exactly once, from wherever its work ends (a timer of the runtime), so that no thread waits
  // for that work meanwhile. The arguments are valid only until the body returns.
  void (*run_deferred)(const Arguments& arguments, CommandReply reply) = nullptr;
};

// The table and what its handlers reach. `services` and `runtime` must outlive the table and
// every task it started.
class CommandTable {
 public:
  CommandTable(const Services& services, runtime::Runtime& runtime) : services_(services), runtime_(runtime) {}
  CommandTable(const CommandTable&) = delete;
  CommandTable& operator=(const CommandTable&) = delete;

  // Adds rows; a name already in the table is a fault of the program and stops it.
  void add(std::span<const CommandRow> rows);

  // The row whose name equals `name` byte for byte, or nullptr.
  const CommandRow* find(std::string_view name) const;
  std::size_t size() const { return rows_.size(); }
  // Every row, in the order the rows were added.
  const std::vector<CommandRow>& rows() const { return order_; }

  // Hands the call to its row: a synchronous body runs now on this thread, a task is moved onto
  // the runtime. False (the call released unanswered) when no row has its name.
  bool invoke(CommandCall call) const;

 private:
  const Services& services_;
  runtime::Runtime& runtime_;
  std::unordered_map<std::string_view, CommandRow> rows_;
  std::vector<CommandRow> order_;
};

// Runs one row's body for `call` on this thread and answers the call (a deferred body answers it
// when its work ends).
void run_row(const CommandRow& row, const Services& services, CommandCall& call);

// The table invoke_dispatcher uses; nullptr removes it. The table must stay alive while installed.
void install_command_table(const CommandTable* table);

// Selects the command whose name equals `call.name` byte for byte and hands the call to its
// handler: true when a handler took the call (it answers now or from a task); false when no
// command has that name (or no table is installed): the call is released unanswered and the
// shell answers the page "Command {name} not found".
bool invoke_dispatcher(CommandCall call);

// "Command {name} not found", the shell's answer to a name no handler took.
std::string command_not_found(std::string_view name);

}  // namespace vireth::commands
