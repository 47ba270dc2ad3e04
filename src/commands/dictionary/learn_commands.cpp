// The Fix panel's and the learning's commands: stand-ins until their services are part of this build.
#include "commands/stand_in.h"
#include "commands/stand_in_owners.h"

namespace vireth::commands {
namespace {

using enum ResultForm;

constexpr CommandRow kLearnDeclared[] = {
    {.name = "get_fix_panel", .form = value_or_error, .arguments = "entryId: int64", .result = "FixPanelData or null"},
    {.name = "save_word_fix", .form = value_or_error,
     .arguments = "entryId: int64 or null, heard: string, right: string, sentenceStart: boolean, before: string or null, "
                  "after: string or null",
     .result = "FixSaved"},
    {.name = "undo_word_fix", .form = value_or_error, .arguments = "saved: FixSaved", .result = "null"},
    {.name = "undo_last_learned", .form = value_or_error, .result = "null"},
    {.name = "dont_change_word", .form = value_or_error, .arguments = "change: AppliedChange", .result = "null"},
    {.name = "get_zero_edit_stats", .form = value_or_error, .result = "ZeroEditStats or null"},
    {.name = "get_your_vireth", .form = value_or_error, .result = "YourVireth"},
    {.name = "learn_available", .form = plain, .result = "boolean"},
};

constexpr auto kLearnRows = stand_in_rows<kLearnDeclared>();

}  // namespace

std::span<const CommandRow> learn_command_rows() { return kLearnRows; }

}  // namespace vireth::commands
