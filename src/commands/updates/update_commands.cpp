// The update commands: stand-ins until the self-update service is part of this build.
#include "commands/stand_in.h"
#include "commands/stand_in_owners.h"

namespace vireth::commands {
namespace {

using enum ResultForm;

constexpr CommandRow kUpdateDeclared[] = {
    {.name = "trigger_update_check", .form = value_or_error, .result = "null"},
    {.name = "auto_update_check_now", .form = value_or_error, .result = "AutoUpdateStatus"},
    {.name = "auto_update_status", .form = plain, .result = "AutoUpdateStatus"},
    {.name = "take_updated_note", .form = plain, .result = "UpdatedNote or null"},
    {.name = "remember_update_notes", .form = nothing, .arguments = "version: string, notes: string"},
    {.name = "after_update_warming", .form = plain, .result = "boolean"},
    {.name = "install_update_now", .task = true, .form = value_or_error, .result = "null"},
};

constexpr auto kUpdateRows = stand_in_rows<kUpdateDeclared>();

}  // namespace

std::span<const CommandRow> update_command_rows() { return kUpdateRows; }

}  // namespace vireth::commands
