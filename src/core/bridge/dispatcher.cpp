// The command table and the dispatcher.
#include "core/bridge/dispatcher.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "core/bridge/arguments.h"
#include "core/logging/log.h"

namespace vireth::commands {
namespace {

std::atomic<const CommandTable*> installed{nullptr};

constexpr std::string_view kLogTarget = "vireth_app_lib::commands";

}  // namespace

void CommandTable::add(std::span<const CommandRow> rows) {
  for (const auto& row : rows) {
    if (!rows_.emplace(row.name, row).second) {
      std::fprintf(stderr, "vireth: command %.*s is in the table twice\n", static_cast<int>(row.name.size()), row.name.data());
      std::abort();
    }
    order_.push_back(row);
  }
}

const CommandRow* CommandTable::find(std::string_view name) const {
  const auto it = rows_.find(name);
  return it == rows_.end() ? nullptr : &it->second;
}

void run_row(const CommandRow& row, const Services& services, CommandCall& call) {
  const Arguments arguments(call, services);
  if (row.run_deferred) {
    row.run_deferred(arguments, std::move(call.reply));
    return;
  }
  wire::Result<wire::OrderedJson> answer;
  try {
    answer = row.run(arguments);
  } catch (const wire::Json::exception& e) {
    // A value the body could not write (text that is not UTF-8 thrown on by a dump): the page
    // still gets an answer, the error.
    VIRETH_ERROR(kLogTarget, "Command {} could not write its reply: {}", row.name, e.what());
    answer = std::unexpected("Command " + std::string(row.name) + " could not write its reply: " + e.what());
  }
  call.reply(std::move(answer));
}

bool CommandTable::invoke(CommandCall call) const {
  const auto* row = find(call.name);
  if (!row) return false;
  if (!row->task) {
    run_row(*row, services_, call);
    return true;
  }
  (void)runtime_.spawn([row, &services = services_, call = std::move(call)]() mutable { run_row(*row, services, call); });
  return true;
}

void install_command_table(const CommandTable* table) { installed.store(table, std::memory_order_release); }

bool invoke_dispatcher(CommandCall call) {
  const auto* table = installed.load(std::memory_order_acquire);
  return table && table->invoke(std::move(call));
}

std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

}  // namespace vireth::commands
