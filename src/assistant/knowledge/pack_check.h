// The installed packs as the Ask mode meets them: a pack is used only once it has been verified
// in this run. `spawn_knowledge_check` never waits: it gives the verified path when known and
// otherwise starts one "knowledge-verify" thread per language; `verified_pack` is the blocking
// verification (with its roll-back) whose result `verified_files()` remembers.
//
// Thread rules: `checks_in_progress` and `verified_files()` each take their own lock for one
// access only, never together and never across a verification.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "assistant/knowledge/knowledge_app.h"
#include "knowledge/pack/knowledge_file.h"

namespace vireth::knowledge {

std::optional<std::filesystem::path> spawn_knowledge_check(const KnowledgeApp& app, const std::string& lang);
void run_knowledge_check(const KnowledgeApp& app, std::string lang);
std::optional<VerifiedFile> verified_pack(const KnowledgeApp& app, const std::string& lang);
// Whether the English pack is verified (starting its check when it is not settled).
bool english_pack_ready(const KnowledgeApp& app);
// Whether a background check of the language is running (for tests and the status).
bool check_in_progress(const std::string& lang);

}  // namespace vireth::knowledge
