// The personal dictionary's and the learning's commands: stand-ins until their services are part of this build.
#include "commands/stand_in.h"
#include "commands/stand_in_owners.h"

namespace vireth::commands {
namespace {

using enum ResultForm;

constexpr CommandRow kDictionaryDeclared[] = {
    {.name = "get_dictionary", .form = value_or_error, .result = "list of DictionaryRow"},
    {.name = "get_dictionary_count", .form = value_or_error, .result = "int64"},
    {.name = "add_dictionary_word", .form = value_or_error, .arguments = "word: string", .result = "int64"},
    {.name = "update_dictionary_entry", .form = value_or_error, .arguments = "id: int64, heard: string or null, word: string",
     .result = "null"},
    {.name = "delete_dictionary_entry", .form = value_or_error, .arguments = "id: int64", .result = "DeletedEntry or null"},
    {.name = "restore_dictionary_entry", .form = value_or_error, .arguments = "deleted: DeletedEntry", .result = "int64"},
    {.name = "export_dictionary_words", .form = value_or_error, .result = "WordsExport"},
    {.name = "import_dictionary_words", .form = value_or_error, .arguments = "text: string", .result = "ImportCounts"},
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

constexpr auto kDictionaryRows = stand_in_rows<kDictionaryDeclared>();

}  // namespace

std::span<const CommandRow> dictionary_command_rows() { return kDictionaryRows; }

}  // namespace vireth::commands
