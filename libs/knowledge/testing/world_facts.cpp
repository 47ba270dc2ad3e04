// The small world of the facts tests.
#include "knowledge/testing/world_facts.h"

namespace vireth::knowledge::testing {

FactsContents world_facts() {
  FactsContents c;
  c.meta = {{"built", "2025-03-05"}};
  c.with_verified_column = true;
  c.subjects = {{"Q114", "country", "Kenya", std::nullopt},
                {"Q3870", "city", "Nairobi", std::string("Q114")},
                {"Q142", "country", "France", std::nullopt},
                {"Q90", "city", "Paris", std::string("Q142")},
                {"Q830", "city", "Paris", std::string("Q16")},
                {"Q16", "country", "Canada", std::nullopt},
                {"Q30", "country", "United States", std::nullopt},
                {"Q1204", "region", "Illinois", std::string("Q30")},
                {"Q95", "company", "Acme Corporation", std::nullopt},
                {"Q7817", "body", "World Health Organization", std::nullopt},
                {"Q230", "country", "Georgia", std::nullopt},
                {"Q1428", "region", "Georgia", std::string("Q30")}};
  auto row = [](std::string s, std::string p, std::string v, std::optional<std::string> id = std::nullopt,
                std::optional<std::string> since = std::nullopt, std::string as_of = "2024-01-01") {
    return FactsRow{std::move(s), std::move(p), std::move(v), std::move(id), std::move(since), std::move(as_of), 1};
  };
  c.facts = {row("Q114", "capital", "Nairobi", "Q3870"),
             row("Q114", "population", "51000000", std::nullopt, std::nullopt, "2021-07-01"),
             row("Q114", "population", "55100000", std::nullopt, std::nullopt, "2023-01-01"),
             row("Q114", "head_of_state", "William Ruto", std::nullopt, "2022-09-13"),
             row("Q114", "head_of_government", "Ruto", std::nullopt, "2022-09-13"),
             row("Q114", "currency", "Kenyan shilling"),
             row("Q114", "iso2", "KE"),
             row("Q142", "capital", "Paris", "Q90"),
             row("Q142", "head_of_state", "Emmanuel Macron", std::nullopt, "2017-05-14"),
             row("Q142", "head_of_government", "François Bayrou", std::nullopt, "2024-12-13"),
             row("Q142", "head_of_state_office", "President of France"),
             row("Q142", "head_of_government_office", "Prime Minister of France"),
             row("Q142", "population", "68400000"),
             row("Q142", "iso2", "FR"),
             row("Q90", "mayor", "Anne Hidalgo"),
             row("Q90", "country", "France", "Q142"),
             row("Q90", "population", "2100000"),
             row("Q830", "country", "Canada", "Q16"),
             row("Q830", "population", "14000"),
             row("Q16", "capital", "Ottawa"),
             row("Q30", "capital", "Washington, D.C."),
             row("Q1204", "governor", "JB Pritzker"),
             row("Q1204", "capital", "Springfield"),
             row("Q95", "ceo", "Jane Roe"),
             row("Q95", "founder", "Ann Acme"),
             row("Q7817", "leader", "Tedros Adhanom Ghebreyesus"),
             row("Q230", "population", "3700000"),
             row("Q1428", "population", "11000000")};
  c.aliases = {{"Q114", "kenya", "en"},        {"Q114", "quenia", "pt"},   {"Q3870", "nairobi", "en"}, {"Q142", "france", "en"},
               {"Q142", "france", "fr"},       {"Q90", "paris", "en"},     {"Q830", "paris", "en"},
               {"Q16", "canada", "en"},        {"Q30", "united states", "en"}, {"Q30", "us", "en"},
               {"Q1204", "illinois", "en"},    {"Q95", "acme", "en"},      {"Q95", "acme corporation", "en"},
               {"Q7817", "who", "en"},         {"Q7817", "world health organization", "en"},
               {"Q230", "georgia", "en"},      {"Q1428", "georgia", "en"}};
  c.labels = std::vector<FactsLabel>{{"Q142", "fr", "France"}, {"Q90", "fr", "Paris"}, {"Q142", "de", "Frankreich"},
                                     {"Q114", "pt", "Quénia"}, {"Q90", "en", "Paris"}, {"Q90", "de", "Paris"},
                                     {"Q90", "es", "París"}};
  c.words = {{"capital", "en", "capital"},
             {"capital", "fr", "capitale"},
             {"population", "en", "population"},
             {"population", "en", "how many people live in"},
             {"head_of_state", "en", "president"},
             {"head_of_government", "en", "prime minister"},
             {"leader_any", "en", "leader"},
             {"leader", "en", "director general"},
             {"mayor", "en", "mayor"},
             {"governor", "en", "governor"},
             {"ceo", "en", "ceo"},
             {"ceo", "en", "chief executive"},
             {"currency", "en", "currency"},
             {"currency", "pt", "moeda"},
             {"founder", "en", "founder"}};
  return c;
}

void write_world_facts(const std::filesystem::path& path) { write_facts(path, world_facts()); }

}  // namespace vireth::knowledge::testing
