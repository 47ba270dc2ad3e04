// The answer card's, the Ask page's and the screen reading's commands: stand-ins until the assistant is part of this build.
#include "core/bridge/stand_in.h"
#include "pages/commands/stand_in_owners.h"

namespace vireth::commands {
namespace {

using enum ResultForm;

constexpr CommandRow kAnswerDeclared[] = {
    {.name = "answer_copy", .form = plain, .arguments = "id: uint64", .result = "boolean"},
    {.name = "answer_copy_subject", .form = plain, .arguments = "id: uint64", .result = "boolean"},
    {.name = "answer_insert", .task = true, .form = plain, .arguments = "id: uint64", .result = "boolean"},
    {.name = "answer_insert_option", .task = true, .form = plain, .arguments = "index: uint32", .result = "boolean"},
    {.name = "answer_replace", .task = true, .form = plain, .arguments = "id: uint64", .result = "boolean"},
    {.name = "answer_text", .form = plain, .arguments = "id: uint64", .result = "string or null"},
    {.name = "answer_discard", .task = true, .form = nothing},
    {.name = "answer_undo_discard", .task = true, .form = plain, .result = "boolean"},
    {.name = "answer_minimise", .task = true, .form = plain, .result = "boolean"},
    {.name = "answer_bring_back", .task = true, .form = plain, .result = "boolean"},
    {.name = "answer_reopen", .task = true, .form = nothing},
    {.name = "answer_more", .task = true, .form = nothing},
    {.name = "answer_chip", .task = true, .form = plain, .arguments = "code: string, language: string or null", .result = "boolean"},
    {.name = "answer_follow_up", .task = true, .form = plain, .arguments = "text: string", .result = "boolean"},
    {.name = "answer_card_typing", .task = true, .form = plain, .arguments = "on: boolean", .result = "boolean"},
    {.name = "answer_card_mic", .task = true, .form = nothing},
    {.name = "answer_card_pointer", .form = nothing, .arguments = "inside: boolean, clicked: boolean"},
    {.name = "answer_search_web", .task = true, .form = plain, .arguments = "id: uint64", .result = "boolean"},
    {.name = "answer_lookup_online", .form = plain, .result = "boolean"},
    {.name = "answer_translate_online", .form = plain, .result = "boolean"},
    {.name = "answer_card_test_rects", .task = true, .form = plain, .result = "list of TestRect"},
    {.name = "answer_card_report_rects", .form = nothing, .arguments = "seq: uint64, rects: list of TestRect"},
    {.name = "ask_page_open", .form = nothing, .arguments = "on: boolean"},
    {.name = "ask_page_send", .task = true, .form = plain, .arguments = "text: string", .result = "boolean"},
    {.name = "ask_page_new", .form = nothing},
    {.name = "ask_page_continue", .task = true, .form = plain, .arguments = "historyId: int64", .result = "boolean"},
    {.name = "ask_page_mic", .form = nothing},
    {.name = "history_continue", .task = true, .form = plain, .arguments = "id: int64", .result = "boolean"},
    {.name = "history_insert", .task = true, .form = plain, .arguments = "id: int64", .result = "boolean"},
    {.name = "history_listen", .task = true, .form = plain, .arguments = "id: int64", .result = "boolean"},
    {.name = "screen_permission_status", .form = plain, .result = "string"},
    {.name = "screen_request_permission", .form = plain, .result = "boolean"},
    {.name = "screen_open_permission_settings", .form = plain, .result = "boolean"},
};

constexpr auto kAnswerRows = stand_in_rows<kAnswerDeclared>();

}  // namespace

std::span<const CommandRow> answer_command_rows() { return kAnswerRows; }

}  // namespace vireth::commands
