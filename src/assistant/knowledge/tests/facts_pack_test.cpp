// The facts pack the build makes: the reviewed countries table it is made from (counted and
// spot-checked against iso-codes), and the signed pack installed through the install path
// answering the country questions from its verified facts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "assistant/knowledge/answers.h"
#include "assistant/knowledge/install.h"
#include "knowledge/pack/knowledge_file.h"
#include "knowledge/sign/signatures.h"

namespace vireth::knowledge {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string piece; std::getline(in, piece, separator);) out.push_back(piece);
  return out;
}

std::set<std::string> iso_codes(const std::string& file, const std::string& table, const std::string& field) {
  std::ifstream in(fs::path(VIRETH_ISO_CODES_DIR) / file);
  std::set<std::string> out;
  const nlohmann::json whole = nlohmann::json::parse(in);
  for (const auto& entry : whole.at(table)) out.insert(entry.at(field).get<std::string>());
  return out;
}

TEST(CountriesTable, EveryRowNamesCodesThatIsoCodesKnows) {
  std::ifstream in(VIRETH_COUNTRIES_TABLE);
  ASSERT_TRUE(in) << VIRETH_COUNTRIES_TABLE;
  const auto countries = iso_codes("iso_3166-1.json", "3166-1", "alpha_2");
  const auto currencies = iso_codes("iso_4217.json", "4217", "alpha_3");
  const auto languages = iso_codes("iso_639-3.json", "639-3", "alpha_3");
  std::map<std::string, std::vector<std::string>> rows;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line.front() == '#') continue;
    const auto fields = split(line, '\t');
    ASSERT_EQ(fields.size(), 4u) << line;
    EXPECT_TRUE(countries.contains(fields[0])) << line;
    EXPECT_FALSE(fields[1].empty()) << line;
    for (const auto& code : split(fields[2], ',')) EXPECT_TRUE(currencies.contains(code)) << code << " in " << line;
    for (const auto& code : split(fields[3], ',')) EXPECT_TRUE(languages.contains(code)) << code << " in " << line;
    EXPECT_TRUE(rows.emplace(fields[0], fields).second) << "twice: " << fields[0];
  }
  EXPECT_EQ(rows.size(), 98u);
  const std::vector<std::vector<std::string>> spot = {{"FR", "Paris", "EUR", "fra"},
                                                      {"JP", "Tokyo", "JPY", "jpn"},
                                                      {"AU", "Canberra", "AUD", "eng"},
                                                      {"KE", "Nairobi", "KES", "swa,eng"},
                                                      {"CH", "Bern", "CHF", "deu,fra,ita,roh"},
                                                      {"US", "Washington, D.C.", "USD", "eng"}};
  for (const auto& expected : spot) EXPECT_EQ(rows[expected[0]], expected) << expected[0];
}

class BuiltFactsPack : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef VIRETH_BUILT_FACTS_PACK
    GTEST_SKIP() << "this build is made with a release key and signs no facts pack of its own";
#else
    dir_ = fs::path(::testing::TempDir()) / "built-facts-pack";
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "data" / "knowledge");
    fs::create_directories(dir_ / "resources");
    app_.data_dir = [this]() -> std::expected<fs::path, std::string> { return dir_ / "data"; };
    app_.resource_dir = [this]() -> std::optional<fs::path> { return dir_ / "resources"; };
    verified_files().forget("facts");
    // As scripts/install-facts-pack does: a copy beside the destination, installed from there.
    download_ = dir_ / "data" / "knowledge" / "download.db";
    fs::copy_file(VIRETH_BUILT_FACTS_PACK, download_);
    fs::copy_file(std::string(VIRETH_BUILT_FACTS_PACK) + ".sig", path_with_suffix(download_, ".sig"));
#endif
  }
  void TearDown() override { verified_files().forget("facts"); }

  fs::path dir_, download_;
  KnowledgeApp app_;
};

TEST_F(BuiltFactsPack, InstalledThroughTheInstallPathItAnswersCountryQuestions) {
  const fs::path installed = dir_ / "data" / "knowledge" / "facts.db";
  const auto info = install_knowledge_file(download_, path_with_suffix(download_, ".sig"), installed, false);
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->count, 196u);  // the countries and their capitals
  struct Case {
    std::string_view question, answer;
  };
  const Case cases[] = {
      {"What is the capital of France?", "The capital of France is Paris."},
      {"what is the capital of Kenya?", "The capital of Kenya is Nairobi."},
      {"capital of australia", "The capital of Australia is Canberra."},
      {"What currency does Japan use?", "The currency of Japan is the Yen (JPY)."},
      {"What is the official language of Brazil?", "The official language of Brazil is Portuguese."},
      {"What languages do they speak in Switzerland?", "The official languages of Switzerland are German, French, Italian and Romansh."},
  };
  for (const Case& c : cases) {
    const auto answer = answer_from_facts(app_, c.question, std::nullopt);
    ASSERT_TRUE(answer) << c.question;
    EXPECT_TRUE(answer->starts_with(std::string(c.answer) + "\n\nUpdated ")) << c.question << " → " << *answer;
  }
  EXPECT_EQ(answer_from_facts(app_, "What is the capital of Atlantis?", std::nullopt), std::nullopt);
}

TEST_F(BuiltFactsPack, ATamperedCopyIsRefusedAndTheInstalledOneKept) {
  const fs::path installed = dir_ / "data" / "knowledge" / "facts.db";
  ASSERT_TRUE(install_knowledge_file(download_, path_with_suffix(download_, ".sig"), installed, false));
  fs::copy_file(VIRETH_BUILT_FACTS_PACK, download_);
  fs::copy_file(std::string(VIRETH_BUILT_FACTS_PACK) + ".sig", path_with_suffix(download_, ".sig"));
  {
    std::fstream bytes(download_, std::ios::in | std::ios::out | std::ios::binary);
    bytes.seekp(4000);
    bytes.put('\x5a');
  }
  EXPECT_FALSE(install_knowledge_file(download_, path_with_suffix(download_, ".sig"), installed, false));
  EXPECT_TRUE(verify_pack_signature(installed, path_with_suffix(installed, ".sig"), false, installed));
}

}  // namespace
}  // namespace vireth::knowledge
