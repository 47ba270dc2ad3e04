// Ask's stages over the application's knowledge files (see knowledge_stage.h).
#include "assistant/ask/answer_context.h"
#include "assistant/ask/knowledge_stage.h"
#include "assistant/knowledge/answers.h"
#include "assistant/knowledge/pack_check.h"
#include "assistant/knowledge/tables.h"
#include "assistant/knowledge/update.h"
#include "core/logging/log.h"
#include "text/fold/match_fold.h"

namespace vireth::command::ask {
namespace {

// What the verified facts hold about a country that no other table here does.
constexpr std::string_view kCountryFactWords[] = {
    "capital", "capital city", "population", "how many people", "currency", "money do they use", "official language",
    "languages", "language do they speak", "area", "how big", "calling code", "dialling code", "dialing code"};

constexpr std::string_view kFactsMissingAnswer =
    "Capitals, populations, currencies and other facts about countries come from Vireth's verified facts, and "
    "this copy of Vireth has none: they don't come with this build. Once a verified facts file is installed, Ask "
    "answers these here on the computer.";

}  // namespace

std::optional<std::string> facts_missing_answer(std::span<const text::holders::HolderRow> rows,
                                                std::string_view question) {
  const std::string folded = text::fold::fold_for_match(question);
  if (!text::holders::mentions_any(folded, kCountryFactWords)) return std::nullopt;
  if (!text::holders::find_place_row(rows, folded, "country")) return std::nullopt;
  return std::string(kFactsMissingAnswer);
}

bool english_pack_installed(const knowledge::KnowledgeApp& app) {
  return knowledge::spawn_knowledge_check(app, "en").has_value();
}

KnowledgeSources app_knowledge_sources(const knowledge::KnowledgeApp& app) {
  KnowledgeSources sources;
  sources.open_pack = [&app](std::string_view question) -> std::optional<answer_card::PassageSet> {
    auto found = knowledge::open_knowledge_pack(app, question);
    if (!found || found->passages.empty()) return std::nullopt;
    answer_card::PassageSet set;
    for (auto& p : found->passages) set.passages.push_back({std::move(p.title), std::move(p.text), p.score});
    set.date = std::move(found->built);
    return set;
  };
  sources.english_pack_installed = [&app] { return english_pack_installed(app); };
  // Whether a question is worth a pack is read from the pack's own passages; with no pack
  // installed there is nothing to rank, so no offer is made in this build.
  sources.claim_offer = [&app] {
    const auto dir = app.data_dir ? app.data_dir() : std::unexpected(std::string());
    return claim_knowledge_offer(dir ? std::optional<std::filesystem::path>(*dir) : std::nullopt, false);
  };
  return sources;
}

void add_knowledge_stages(AskStages& stages, const knowledge::KnowledgeApp& app) {
  stages.verified_fact = [&app](std::string_view question,
                                 const std::optional<std::string>& region) -> std::optional<std::string> {
    if (auto fact = knowledge::answer_from_facts(app, question, region)) return fact;
    if (knowledge::facts_db_path(app)) return std::nullopt;
    auto missing = facts_missing_answer(knowledge::dated_facts_table(), question);
    if (missing) VIRETH_INFO(knowledge::kKnowledgeLog, "Knowledge: a facts question, and no verified facts file here");
    return missing;
  };
  stages.pushback_fact = [&app](const llm_client::ConversationTurn& last) {
    return knowledge::confirm_verified_fact(app, last.answer);
  };
  stages.prepare_knowledge = [sources = app_knowledge_sources(app)](const std::string& judged, bool with_context,
                                                                   bool pushback) {
    prepare_answer_knowledge(sources, judged, with_context, pushback);
  };
}

}  // namespace vireth::command::ask
