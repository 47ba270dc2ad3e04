// What the pipeline learns about a question before its answer arrives (a lead line, a changing
// topic, a web search, knowledge passages, the earlier answer, a hint for the card), held as one
// pending record that the card takes when it opens; the knowledge pack's one-time offer; and the
// composition of answers made without the AI editor. Safe from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/answer_card/card.h"
#include "core/app/app_handle.h"

namespace vireth::command::ask {

// The record is the card's own (`answer_card::AnswerContext`), pending in the card's slot for it
// until the card opens for the question and takes it.
using AnswerContext = answer_card::AnswerContext;

// Back to unset (every question starts so).
void reset_answer_context();
// A copy of the pending record; none while it is unset.
std::optional<AnswerContext> pending_answer_context();
// The pending record, leaving it unset (the card takes it as it opens).
std::optional<AnswerContext> take_answer_context();

// Each setter starts from an empty record when it finds it unset. Passages with a date (or
// none, an empty date); an empty list clears them.
void set_answer_lead(std::string lead);
void mark_dated();
void mark_web_search();
void set_passages(std::vector<answer_card::Passage> passages, std::optional<std::string> date);
void set_previous_answer(std::string answer);
void set_knowledge_offer_hint();

inline constexpr std::string_view kKnowledgeOfferedFile = "knowledge-offered";
// True when this call made the offer: not in the self-tests, only once per data folder (the
// marker file holds "1"), and only when the marker could be written.
bool claim_knowledge_offer(const std::optional<std::filesystem::path>& data_dir, bool self_test);

// The lead, each line and the body (made the hedged answer with `hedge`), trimmed, the empty ones
// left out, joined by blank lines.
std::string ask_unsure_answer(const std::optional<std::string>& lead, const std::vector<std::string>& lines,
                              std::string_view body, const std::optional<std::string>& hedge);

// An answer made without the AI editor, shaped for its kind and composed with the lead and lines,
// on the card for the question; the request id.
std::uint64_t show_local_answer(const app::AppHandle& app, const std::string& question, std::uint8_t kind,
                                const std::optional<std::string>& lead, const std::vector<std::string>& lines,
                                std::string_view answer);

// Adds the text to the answer the card shows, while it still shows that request open or minimised.
void append_card_answer(const app::AppHandle& app, std::uint64_t request, std::string_view text);

}  // namespace vireth::command::ask
