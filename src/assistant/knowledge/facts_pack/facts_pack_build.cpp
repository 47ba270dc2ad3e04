// facts-pack-build: writes the facts file the build signs and `make run` installs, from the
// country, currency and language names of iso-codes and the reviewed table of what iso-codes
// lacks (countries.tsv beside this file: capitals, currencies and languages by country).
//   facts-pack-build <iso-codes json folder> <countries.tsv> <output facts.db>
// The file is built today; every fact is dated and verified that day.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "knowledge/pack/text_helpers.h"
#include "knowledge/testing/knowledge_fixtures.h"
#include "models/llm_client/local_date.h"

namespace {

namespace fs = std::filesystem;
namespace kt = vireth::knowledge::testing;

struct Country {
  std::string code, capital;
  std::vector<std::string> currencies, languages;
};

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> out;
  std::string piece;
  std::istringstream in(text);
  while (std::getline(in, piece, separator))
    if (!piece.empty()) out.push_back(piece);
  return out;
}

// "code" → field, for every entry of one iso-codes table.
std::map<std::string, nlohmann::json> iso_table(const fs::path& folder, const std::string& file, const std::string& key,
                                                const std::string& code) {
  std::ifstream in(folder / (file + ".json"));
  if (!in) throw std::runtime_error("cannot read " + (folder / (file + ".json")).string());
  std::map<std::string, nlohmann::json> out;
  const nlohmann::json whole = nlohmann::json::parse(in);
  for (const auto& entry : whole.at(key)) out[entry.at(code).get<std::string>()] = entry;
  return out;
}

std::vector<Country> read_countries(const fs::path& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::vector<Country> out;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line.front() == '#') continue;
    const auto fields = split(line, '\t');
    if (fields.size() != 4) throw std::runtime_error("countries table: not four fields: " + line);
    out.push_back({fields[0], fields[1], split(fields[2], ','), split(fields[3], ',')});
  }
  return out;
}

// "Swahili (macrolanguage)" → "Swahili".
std::string without_qualifier(std::string name) {
  if (const auto open = name.rfind(" ("); open != std::string::npos && name.back() == ')') name.resize(open);
  return name;
}

kt::FactsContents facts_contents(const fs::path& iso_folder, const std::vector<Country>& countries) {
  const auto iso_countries = iso_table(iso_folder, "iso_3166-1", "3166-1", "alpha_2");
  const auto currencies = iso_table(iso_folder, "iso_4217", "4217", "alpha_3");
  const auto languages = iso_table(iso_folder, "iso_639-3", "639-3", "alpha_3");
  const auto lookup = [](const auto& table, const std::string& code, const char* what) -> const nlohmann::json& {
    const auto found = table.find(code);
    if (found == table.end()) throw std::runtime_error(std::string("countries table: no ") + what + " " + code + " in iso-codes");
    return found->second;
  };
  const std::string built = vireth::answers::today_ymd();
  kt::FactsContents c;
  c.meta = {{"built", built}};
  c.with_verified_column = true;
  const auto fact = [&](const std::string& subject, const std::string& property, const std::string& value,
                        std::optional<std::string> value_id = std::nullopt) {
    c.facts.push_back({subject, property, value, std::move(value_id), std::nullopt, built, 1});
  };
  for (const Country& country : countries) {
    const auto& iso = lookup(iso_countries, country.code, "country");
    // The everyday name first: "Bolivia" before "Bolivia, Plurinational State of".
    const std::string name = iso.value("common_name", iso.at("name").get<std::string>());
    c.subjects.push_back({country.code, "country", name, std::nullopt});
    std::set<std::string> aliases;
    for (const char* field : {"common_name", "name", "official_name"})
      if (iso.contains(field)) aliases.insert(vireth::knowledge::norm_key(iso.at(field).get<std::string>()));
    for (const auto& alias : aliases) c.aliases.push_back({country.code, alias, "en"});
    const std::string city = country.code + ".capital";
    c.subjects.push_back({city, "city", country.capital, country.code});
    c.aliases.push_back({city, vireth::knowledge::norm_key(country.capital), "mul"});
    fact(country.code, "capital", country.capital, city);
    fact(city, "country", name, country.code);
    for (const auto& code : country.currencies)
      fact(country.code, "currency", lookup(currencies, code, "currency").at("name").get<std::string>() + " (" + code + ")");
    for (const auto& code : country.languages)
      fact(country.code, "official_language", without_qualifier(lookup(languages, code, "language").at("name").get<std::string>()));
    fact(country.code, "iso2", country.code);
  }
  c.words = {{"capital", "en", "capital"},
             {"capital", "en", "capital city"},
             {"currency", "en", "currency"},
             {"official_language", "en", "official language"},
             {"official_language", "en", "language"},
             {"official_language", "en", "languages"},
             {"country", "en", "country"}};
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: facts-pack-build <iso-codes json folder> <countries.tsv> <output facts.db>\n";
    return 2;
  }
  try {
    const fs::path output = argv[3];
    const fs::path partial = output.string() + ".part";
    kt::write_facts(partial, facts_contents(argv[1], read_countries(argv[2])));
    fs::rename(partial, output);
  } catch (const std::exception& e) {
    std::cerr << "facts-pack-build: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
