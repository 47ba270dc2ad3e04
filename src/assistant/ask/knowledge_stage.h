// The knowledge stage of Ask, before a model answer: the question's knowledge passages, the
// out-of-date mark of a changing topic, the web search of a live one, the knowledge pack's
// one-time offer, and the earlier answer of a pushback, all on the pending answer context. It
// never answers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "assistant/answer_card/card.h"
#include "assistant/ask/pipeline.h"
#include "assistant/knowledge/knowledge_app.h"
#include "assistant_text/holders/office_holders.h"

namespace vireth::command::ask {

// Filled by `app_knowledge_sources` in knowledge_app_stages.cpp (this folder), which leaves
// `current_year` empty (the local year is read) and `worth_a_pack` empty (no pack is offered).
struct KnowledgeSources {
  // The passages of the question's pack and its date; none when no pack answers.
  std::function<std::optional<answer_card::PassageSet>(std::string_view question)> open_pack;
  std::function<std::int32_t()> current_year;
  std::function<bool()> english_pack_installed;
  // Whether the question is worth offering a knowledge pack for.
  std::function<bool(std::string_view question)> worth_a_pack;
  // Makes the one-time offer; true when it was made now.
  std::function<bool()> claim_offer;
};

// Whether the English knowledge pack is installed and verified (starts its check otherwise).
bool english_pack_installed(const knowledge::KnowledgeApp& app);

// Prepares the pending answer context for `judged` (the question, or the doubted turn's question
// for a pushback).
void prepare_answer_knowledge(const KnowledgeSources& sources, std::string_view judged, bool with_context, bool pushback);

// What the card says to a question about a country's capital, population, currency, languages,
// area or calling code when no verified facts file is on the computer; none for other questions.
// `rows` are the dated facts table's, whose country rows name the countries.
std::optional<std::string> facts_missing_answer(std::span<const text::holders::HolderRow> rows,
                                                std::string_view question);

// The sources over the application's knowledge files and data folder.
KnowledgeSources app_knowledge_sources(const knowledge::KnowledgeApp& app);

// Sets the pipeline's verified facts, pushback on a verified fact and knowledge stages over the
// application's knowledge files (the record outlives the stages).
void add_knowledge_stages(AskStages& stages, const knowledge::KnowledgeApp& app);

}  // namespace vireth::command::ask
