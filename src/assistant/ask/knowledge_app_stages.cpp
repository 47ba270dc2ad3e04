// Ask's stages over the application's knowledge files (see knowledge_stage.h).
#include "assistant/ask/answer_context.h"
#include "assistant/ask/knowledge_stage.h"
#include "assistant/knowledge/answers.h"
#include "assistant/knowledge/pack_check.h"

namespace vireth::command::ask {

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
  stages.verified_fact = [&app](std::string_view question, const std::optional<std::string>& region) {
    return knowledge::answer_from_facts(app, question, region);
  };
  stages.prepare_knowledge = [sources = app_knowledge_sources(app)](const std::string& judged, bool with_context,
                                                                   bool pushback) {
    prepare_answer_knowledge(sources, judged, with_context, pushback);
  };
}

}  // namespace vireth::command::ask
