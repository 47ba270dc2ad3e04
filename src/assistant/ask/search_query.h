// The search query the card offers for an answer: the AI editor rewrites the last question into a
// short query that stands on its own, using the last turns of the card's conversation; whenever
// it cannot help, the question's own local query is kept. Blocks while the request runs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/command/ai_edit.h"
#include "models/llm_client/stream_helpers.h"

namespace vireth::command::ask {

extern const std::string_view kSearchQueryInstruction;

// The user message: the last three turns ("User: …\nAssistant: …\n", answers cut to 300
// characters), then "User: <question>\n\nSearch query:".
std::string search_query_message(std::string_view question, const std::vector<llm_client::ConversationTurn>& thread);

// The query in the model's reply: its first line without quotes, full stops, backticks and a
// "Search query:" prefix, its trailing question marks dropped; none when it has no words or
// more than 12.
std::optional<std::string> query_from_reply(std::string_view reply);

// Filled by the card host's `start_search_query`, which `add_voice_command_services` in
// src/shell/program/command_surface.cpp sets.
struct SearchQueryTask {
  std::uint64_t request = 0;
  std::string question;
  std::vector<llm_client::ConversationTurn> thread;  // oldest first
  command::PrepareEditor prepare_editor;
  // The question's query made without the AI editor; empty: the trimmed question.
  std::function<std::string(std::string_view)> local_query;
};

// Remembers the query for the request (the AI editor's, else the local one).
void web_search_query_prompt(const SearchQueryTask& task);

}  // namespace vireth::command::ask
