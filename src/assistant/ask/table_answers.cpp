// Ask's table answers (see the header).
#include "assistant/ask/table_answers.h"

#include <ctime>

#include "assistant/ask/answer_dressing.h"
#include "assistant/ask/ask_locale.h"
#include "assistant/knowledge/tables.h"
#include "models/llm_client/local_date.h"
#include "text/pushback/pushback.h"
#include "text/utf8_chars.h"

namespace vireth::command::ask {
namespace {

std::span<const text::established::EstablishedAnswer> process_established() {
  return knowledge::knowledge_tables().established_answers();
}

TableAnswer dated_entry(const text::established::EstablishedAnswer& row, std::string_view today) {
  const AsOfLine line = add_as_of_line(DatedAnswer{row.answer, row.checked, row.review}, today);
  return TableAnswer{line.text, line.dated};
}

}  // namespace

std::optional<std::string> locale_country(std::span<const text::holders::HolderRow> rows,
                                          const std::optional<std::string>& region) {
  if (!region) return std::nullopt;
  const std::string code = text::lowercase_full(text::trim_white_space(*region));
  if (code.empty()) return std::nullopt;
  const std::string label = "iso " + code;
  for (const auto& row : rows) {
    if (row.kind != "country") continue;
    for (const auto& alias : row.aliases)
      if (alias == label) return row.name;
  }
  return std::nullopt;
}

std::optional<std::string> locale_country() {
  return locale_country(knowledge::dated_facts_table(), locale_region());
}

std::optional<std::string> dated_fact_answer(std::span<const text::holders::HolderRow> rows, std::string_view question,
                                             std::string_view today, const std::optional<std::string>& country) {
  auto reply = text::holders::holder_question(rows, question, today, country);
  // A note is written for the language model's prompt, never shown as the answer.
  if (!reply || reply->kind != text::holders::HolderReplyKind::Direct || text::is_blank(reply->text))
    return std::nullopt;
  return std::move(reply->text);
}

std::optional<std::string> dated_fact_answer(std::string_view question) {
  const auto& rows = knowledge::dated_facts_table();
  return dated_fact_answer(rows, question, answers::today_ymd(), locale_country());
}

std::optional<TableAnswer> established_answer(std::span<const text::established::EstablishedAnswer> rows,
                                              std::string_view question, const std::optional<std::string>& region,
                                              std::string_view today) {
  const auto* row = text::established::best_established_answer(rows, question, region);
  if (!row) return std::nullopt;
  return dated_entry(*row, today);
}

std::optional<TableAnswer> established_answer(std::string_view question) {
  return established_answer(process_established(), question, locale_region(), answers::today_ymd());
}

std::optional<std::string> established_answer_text(std::string_view question) {
  auto found = established_answer(question);
  if (!found) return std::nullopt;
  return std::move(found->text);
}

QuestionNoteSources table_note_sources(std::span<const text::established::EstablishedAnswer> rows,
                                       std::span<const text::holders::HolderRow> holders, std::string today,
                                       std::optional<std::string> region, std::optional<std::string> country) {
  QuestionNoteSources sources;
  sources.established_answers = [rows, region](std::string_view subject) {
    std::vector<EstablishedMatch> found;
    for (const auto& candidate : text::established::rank_established_answers(rows, subject, region))
      found.push_back({candidate.row.get().answer, candidate.weak});
    return found;
  };
  sources.dated_fact = [holders, today = std::move(today),
                        country = std::move(country)](std::string_view subject) -> std::optional<DatedLookup> {
    auto reply = text::holders::holder_question(holders, subject, today, country);
    if (!reply || text::is_blank(reply->text)) return std::nullopt;
    return DatedLookup{reply->kind == text::holders::HolderReplyKind::Note, std::move(reply->text)};
  };
  return sources;
}

QuestionNoteSources table_note_sources() {
  return table_note_sources(process_established(), knowledge::dated_facts_table(), answers::today_ymd(), locale_region(),
                            locale_country());
}

PushbackSources table_pushback_sources(std::span<const text::established::EstablishedAnswer> rows,
                                       std::optional<std::string> region) {
  PushbackSources sources;
  sources.established.reserve(rows.size());
  for (const auto& row : rows) sources.established.push_back({row.answer, row.must_include, row.must_not});
  sources.matches = [rows, region = std::move(region)](std::string_view question) {
    std::vector<EntryMatch> found;
    for (const auto& candidate : text::established::rank_established_answers(rows, question, region))
      found.push_back({static_cast<std::size_t>(&candidate.row.get() - rows.data()), candidate.weak});
    return found;
  };
  sources.verdict_is_negative = text::pushback::verdict_is_negative;
  sources.dated_fact = [](std::string_view question) { return dated_fact_answer(question); };
  return sources;
}

EstablishedLibrary established_library(std::span<const text::established::EstablishedAnswer> rows, std::string today) {
  EstablishedLibrary library;
  library.ranked = [rows](std::string_view english, const std::optional<std::string>& region) {
    std::vector<std::size_t> found;
    for (const auto& candidate : text::established::rank_established_answers(rows, english, region))
      found.push_back(static_cast<std::size_t>(&candidate.row.get() - rows.data()));
    return found;
  };
  library.clear = [rows](std::string_view english,
                         const std::optional<std::string>& region) -> std::optional<std::size_t> {
    const auto* row = text::established::best_established_answer(rows, english, region);
    if (!row) return std::nullopt;
    return static_cast<std::size_t>(row - rows.data());
  };
  library.question_of = [rows](std::size_t i) { return rows[i].question; };
  library.answer_of = [rows, today = std::move(today)](std::size_t i) { return dated_entry(rows[i], today); };
  return library;
}

void add_table_stages(AskStages& stages, const command::PrepareEditor& prepare_editor) {
  stages.dated_fact = [](std::string_view question) { return dated_fact_answer(question); };
  stages.established_answer = [](std::string_view question) { return established_answer(question); };
  stages.library_answer = [prepare_editor](const std::string& question) {
    return match_established_answer(established_library(process_established(), answers::today_ymd()), prepare_editor,
                                    question);
  };
  stages.pushback_decided = [](const llm_client::ConversationTurn& last) {
    PushbackSources sources = table_pushback_sources(process_established(), locale_region());
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    sources.unix_seconds = static_cast<std::int64_t>(now);
    sources.offset_minutes = static_cast<std::int32_t>(local.tm_gmtoff / 60);
    return decide_pushback_locally(sources, last);
  };
}

}  // namespace vireth::command::ask
