// The established answers matched to a question before the model answers freely: a question in
// another language is first rewritten into plain English by the AI editor; a clear word match
// answers at once; otherwise the AI editor is asked, for at most the two nearest entries, whether
// they ask the same question. Every request is bounded by 4 seconds. Blocks while they run.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/command/ai_edit.h"
#include "assistant/ask/pipeline.h"

namespace vireth::command::ask {

extern const std::string_view kEnglishRewriteInstruction;
extern const std::string_view kSameQuestionInstruction;

// The table of established answers as the match reads it. Filled by `established_library` in
// table_answers.cpp (this folder).
struct EstablishedLibrary {
  // The entries that share words with the question, best first, by their place in the table.
  std::function<std::vector<std::size_t>(std::string_view english, const std::optional<std::string>& region)> ranked;
  // The entry that matches clearly, if any.
  std::function<std::optional<std::size_t>(std::string_view english, const std::optional<std::string>& region)> clear;
  std::function<std::string(std::size_t)> question_of;
  std::function<TableAnswer(std::size_t)> answer_of;
};

// The English rewrite's first line, trimmed, when it is 1 to 299 bytes long.
std::optional<std::string> english_from_reply(std::string_view reply);
// A comparison reply of more than two characters that starts with "yes" in any case.
bool says_yes(std::string_view reply);

std::optional<TableAnswer> match_established_answer(const EstablishedLibrary& library,
                                                    const command::PrepareEditor& prepare_editor,
                                                    std::string_view question);

}  // namespace vireth::command::ask
