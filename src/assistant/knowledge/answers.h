// Answering from the knowledge files as the Ask and Write modes meet it: a verified facts answer
// with its freshness line, the confirmation that a challenged answer came from the verified facts,
// the strong passages of the question's pack (or the English one), and the verified office
// holders a request names. Every failure ends as no answer.
//
// Thread rules: blocking calls on the caller's thread; each opens its own read-only connection
// and shares only `verified_files()` and the background checks.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/knowledge/knowledge_app.h"
#include "knowledge/facts/leaders.h"
#include "knowledge/pack/ranking.h"

namespace vireth::knowledge {

// "The capital of Kenya is Nairobi.\n\nUpdated 5 March 2025.", or nothing.
std::optional<std::string> answer_from_facts(const KnowledgeApp& app, std::string_view question,
                                             const std::optional<std::string>& region);

// "Yes. That's from Vireth's verified facts, updated {date}." when the previous answer begins
// with a verified facts sentence about a subject it names; otherwise nothing.
std::optional<std::string> confirm_verified_fact(const KnowledgeApp& app, const std::optional<std::string>& previous_answer);
std::optional<std::string> confirm_from_facts(FactsDb& db, std::string_view previous_answer);

struct PackAnswer {
  std::vector<PackPassage> passages;
  std::string built;
};
std::optional<PackAnswer> open_knowledge_pack(const KnowledgeApp& app, std::string_view question);

// The verified lines ("CEO of Acme Corporation: Jane Roe") and holders of the offices a request
// names; both empty when the facts file does not open.
LeaderLines leader_answer(const KnowledgeApp& app, std::string_view question, const std::optional<std::string>& region);
// The one verified holder of the role (lower case) the request names, or nothing.
std::optional<std::string> office_holder_answer(const KnowledgeApp& app, std::string_view question, std::string_view role,
                                                const std::optional<std::string>& region);

}  // namespace vireth::knowledge
