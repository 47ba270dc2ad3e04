// The knowledge commands over the knowledge updater.
#include "pages/commands/knowledge/knowledge_commands.h"

#include "assistant/knowledge/update.h"
#include "core/bridge/arguments.h"
#include "core/runtime/runtime.h"

namespace vireth::commands {
namespace {

using wire::OrderedJson;
using Answer = wire::Result<OrderedJson>;
using enum ResultForm;

Answer null_or_error(const std::expected<void, std::string>& result) {
  if (!result) return std::unexpected(result.error());
  return OrderedJson();
}

constexpr CommandRow kKnowledgeRows[] = {
    {.name = "knowledge_status",
     .task = true,
     .run = [](const Arguments& a) -> Answer {
       VIRETH_SERVICE(knowledge, knowledge::KnowledgeApp, "knowledge");
       VIRETH_SERVICE(runtime, runtime::Runtime, "runtime");
       auto snapshot = runtime.spawn_blocking([&knowledge] { return knowledge::knowledge_status_snapshot(knowledge); }).get();
       if (!snapshot) return std::unexpected(snapshot.error());
       return knowledge::status_json(*snapshot);
     },
     .form = plain, .result = "KnowledgeStatus"},
    {.name = "knowledge_download",
     .task = true,
     .run = [](const Arguments& a) -> Answer {
       auto lang = a.value<std::string>("lang");
       if (!lang) return std::unexpected(lang.error());
       VIRETH_SERVICE(knowledge, knowledge::KnowledgeApp, "knowledge");
       return null_or_error(knowledge::knowledge_download(knowledge, *lang));
     },
     .form = value_or_error, .arguments = "lang: string", .result = "null"},
    {.name = "knowledge_update",
     .task = true,
     .run = [](const Arguments& a) -> Answer {
       VIRETH_SERVICE(knowledge, knowledge::KnowledgeApp, "knowledge");
       return null_or_error(knowledge::knowledge_update(knowledge));
     },
     .form = value_or_error, .result = "null"},
    {.name = "knowledge_remove",
     .run = [](const Arguments& a) -> Answer {
       auto lang = a.value<std::string>("lang");
       if (!lang) return std::unexpected(lang.error());
       VIRETH_SERVICE(knowledge, knowledge::KnowledgeApp, "knowledge");
       return null_or_error(knowledge::knowledge_remove(knowledge, *lang));
     },
     .form = value_or_error, .arguments = "lang: string", .result = "null"},
};

}  // namespace

std::span<const CommandRow> knowledge_command_rows() { return kKnowledgeRows; }

}  // namespace vireth::commands
