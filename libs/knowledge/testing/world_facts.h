// A small facts file of a few countries, cities, a company and a body, built 2025-03-05, for the
// facts engine's tests, the knowledge bench and the end-to-end Write check.
#pragma once

#include <filesystem>

#include "knowledge/testing/knowledge_fixtures.h"

namespace vireth::knowledge::testing {

FactsContents world_facts();
void write_world_facts(const std::filesystem::path& path);

}  // namespace vireth::knowledge::testing
