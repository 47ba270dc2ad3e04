// The answers Ask takes from the tables that come with the application: the present holder of an
// office from the dated facts table, an established answer (with its as-of line once it is past
// its review date), and the sources a pushback on the card's last answer is settled from.
//
// Thread rules: the tables are the process's shared read-only ones; safe from any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "assistant/ask/library_match.h"
#include "assistant/ask/pipeline.h"
#include "assistant/ask/pushback.h"
#include "assistant/ask/question_notes.h"
#include "assistant_text/established/established_answers.h"
#include "assistant_text/holders/office_holders.h"

namespace vireth::command::ask {

// The dated facts table's answer to a question about the present holder of an office, as of
// `today` ("%Y-%m-%d"); none for a question that only mentions the office inside a longer request.
std::optional<std::string> dated_fact_answer(std::span<const text::holders::HolderRow> rows, std::string_view question,
                                             std::string_view today, const std::optional<std::string>& country);
// The same over the process's table, today and the user's country.
std::optional<std::string> dated_fact_answer(std::string_view question);

// The established answer that clearly answers the question for the region, with its as-of line
// (and the out-of-date mark) when `today` is past its review date.
std::optional<TableAnswer> established_answer(std::span<const text::established::EstablishedAnswer> rows,
                                              std::string_view question, const std::optional<std::string>& region,
                                              std::string_view today);
std::optional<TableAnswer> established_answer(std::string_view question);

// The name the dated facts table gives the country of the region ("NG": its first country row
// with the label "iso ng"), or none.
std::optional<std::string> locale_country(std::span<const text::holders::HolderRow> rows,
                                          const std::optional<std::string>& region);
// The user's country: the same over the process's dated facts table and the system locale's region.
std::optional<std::string> locale_country();

// The established answer's text for a question, over the process's tables; none when no row
// clearly answers it.
std::optional<std::string> established_answer_text(std::string_view question);

// The notes for the language model from the tables: the established answers a question matches
// (the weak ones marked) and the dated facts table's answer (a finished note when the question
// only mentions the office).
QuestionNoteSources table_note_sources(std::span<const text::established::EstablishedAnswer> rows,
                                       std::span<const text::holders::HolderRow> holders, std::string today,
                                       std::optional<std::string> region, std::optional<std::string> country);
// The same over the process's tables, today and the system locale.
QuestionNoteSources table_note_sources();

// The pushback sources over the established answers and the dated facts table.
PushbackSources table_pushback_sources(std::span<const text::established::EstablishedAnswer> rows,
                                       std::optional<std::string> region);

// The library the English-rewrite match reads, over the established answers.
EstablishedLibrary established_library(std::span<const text::established::EstablishedAnswer> rows, std::string today);

// Sets the pipeline's dated facts, established answers and library stages, and its pushback
// settled by the tables, the calculator and the dated facts, over the process's tables.
void add_table_stages(AskStages& stages, const command::PrepareEditor& prepare_editor);

}  // namespace vireth::command::ask
