// The knowledge packs' commands: stand-ins until the knowledge service is part of this build.
#include "core/bridge/stand_in.h"
#include "pages/commands/stand_in_owners.h"

namespace vireth::commands {
namespace {

using enum ResultForm;

constexpr CommandRow kKnowledgeDeclared[] = {
    {.name = "knowledge_status", .task = true, .form = plain, .result = "KnowledgeStatus"},
    {.name = "knowledge_download", .task = true, .form = value_or_error, .arguments = "lang: string", .result = "null"},
    {.name = "knowledge_update", .task = true, .form = value_or_error, .result = "null"},
    {.name = "knowledge_remove", .form = value_or_error, .arguments = "lang: string", .result = "null"},
};

constexpr auto kKnowledgeRows = stand_in_rows<kKnowledgeDeclared>();

}  // namespace

std::span<const CommandRow> knowledge_command_rows() { return kKnowledgeRows; }

}  // namespace vireth::commands
