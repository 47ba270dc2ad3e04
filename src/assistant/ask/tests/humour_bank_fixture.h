// The application's own joke bank (resources/knowledge/humour.tsv) with an empty seen list kept in
// memory only: every call starts the tables afresh.
#pragma once

#include <filesystem>
#include <optional>

#include "assistant/knowledge/tables.h"
#include "test_fixtures.h"

namespace vireth::command::ask::testing {

inline void fresh_humour_bank() {
  knowledge::KnowledgeFolders folders;
  folders.resources = [] { return std::optional<std::filesystem::path>(test_fixtures::source_dir() / "resources"); };
  knowledge::set_knowledge_folders(std::move(folders));
}

}  // namespace vireth::command::ask::testing
