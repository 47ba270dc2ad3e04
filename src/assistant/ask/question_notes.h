// The bracketed notes Ask adds to a question for the language model: what the knowledge pack,
// the established answers, the verified office holders or the dated table say about it, one hint
// on the shape of a good reply, and a careful-steps note where nothing checked covers a risky
// question. They go into the last "user" message and are never shown to the user. Runs on the
// Ask task's thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/ask/ask_messages.h"
#include "models/llm_client/chat_completion.h"

namespace vireth::command::ask {

struct KnowledgePassage {
  std::string title;
  std::string text;
};
struct EstablishedMatch {
  std::string answer;
  bool weak = false;  // only a near match
};
// What the dated table says: a finished note, pushed as it is, or a fact to wrap.
struct DatedLookup {
  bool finished_note = false;
  std::string text;
};

// Where the notes come from: the knowledge library, the established answers, the verified
// facts and the dated table, and two tests on the question. A source left empty gives nothing.
// Filled by `table_note_sources` in table_answers.cpp (this folder): the established answers and
// the dated table; the other sources are left empty in the program (tests fill them).
struct QuestionNoteSources {
  std::function<std::vector<KnowledgePassage>(std::string_view question)> knowledge_passages;
  std::function<std::string(std::string_view passage)> ground_passage;
  std::function<std::vector<EstablishedMatch>(std::string_view subject)> established_answers;
  std::function<std::vector<std::string>(std::string_view subject)> verified_facts;
  std::function<std::optional<DatedLookup>(std::string_view subject)> dated_fact;
  std::function<bool(std::string_view question)> asks_for_a_pick;
  std::function<bool(std::string_view question)> in_listed_expert_field;
};

// The character budget of the knowledge-pack notes of one question.
inline constexpr std::size_t kKnowledgeNotesBudget = 1594;

// Appends the notes and the hint (only with `style_hints`) to the last "user" message.
void add_question_notes(const QuestionNoteSources& sources, std::vector<llm_client::ChatMessage>& messages,
                        std::string_view question, const std::vector<AskTurn>& history, bool style_hints);

// "\n\n" and the text after the content of the last "user" message; nothing without one.
void append_to_last_user_message(std::vector<llm_client::ChatMessage>& messages, std::string_view text);

// The text cut at the end of its last whole sentence within `max_chars` characters (at a
// character boundary when no sentence ends in time).
std::string cut_to_sentences(std::string_view text, std::size_t max_chars);

}  // namespace vireth::command::ask
