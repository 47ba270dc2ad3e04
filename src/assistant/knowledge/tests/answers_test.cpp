// Answering from installed knowledge files: facts answers with their freshness line and log line,
// the verified-fact confirmation, pack answers with their fallback language and log lines, and the
// office holders a request names.
#include <gtest/gtest.h>

#include <filesystem>

#include "assistant/knowledge/answers.h"
#include "core/logging/log.h"
#include "knowledge/pack/knowledge_file.h"
#include "knowledge/testing/knowledge_fixtures.h"
#include "knowledge/testing/world_facts.h"

namespace vireth::knowledge {
namespace {

namespace fs = std::filesystem;

class KnowledgeAnswers : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::path(::testing::TempDir()) / "knowledge_answers" / info->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "resources" / "knowledge");
    fs::create_directories(dir_ / "data" / "knowledge");
    app_.data_dir = [this]() -> std::expected<fs::path, std::string> { return dir_ / "data"; };
    app_.resource_dir = [this]() -> std::optional<fs::path> { return dir_ / "resources"; };
    for (const auto* key : {"facts", "en", "es"}) verified_files().forget(key);
  }
  void TearDown() override {
    for (const auto* key : {"facts", "en", "es"}) verified_files().forget(key);
  }
  void install_facts() { testing::write_world_facts(dir_ / "resources" / "knowledge" / "facts.db"); }
  // A pack taken as verified for `lang`.
  void verified(const std::string& lang, testing::PackContents contents, const std::string& sql = "") {
    const auto path = dir_ / "data" / "knowledge" / (lang + ".db");
    testing::write_pack(path, lang, std::move(contents));
    if (!sql.empty()) testing::run_sql(path, sql);
    verified_files().remember(lang, VerifiedFile{path, KnowledgeFileInfo{"2024-05-01", lang, 1}});
  }
  static testing::PackContents eiffel() {
    testing::PackContents c;
    c.articles = {{1, "Eiffel Tower", "The Eiffel Tower is a lattice tower in Paris. It was completed in 1889.", 5},
                  {2, "Tower Bridge", "Tower Bridge crosses the Thames in London.", 9}};
    return c;
  }
  static constexpr const char* kEiffelAliases =
      "INSERT INTO aliases VALUES('eiffel tower',1),('torre eiffel',1),('tower bridge',2); VACUUM;";
  static std::vector<std::string> messages(const log::Capture& capture) {
    std::vector<std::string> out;
    for (const auto& r : capture.records(kKnowledgeLog)) out.push_back(r.message);
    return out;
  }

  fs::path dir_;
  KnowledgeApp app_;
};

TEST_F(KnowledgeAnswers, FactsAnswerWithItsFreshnessLine) {
  EXPECT_EQ(answer_from_facts(app_, "capital of kenya", std::nullopt), std::nullopt);  // no facts file
  verified_files().forget("facts");
  install_facts();
  log::Capture capture(log::Level::info);
  EXPECT_EQ(answer_from_facts(app_, "capital of kenia", std::nullopt),
            "The capital of Kenya is Nairobi.\n\nUpdated 5 March 2025.");
  EXPECT_EQ(answer_from_facts(app_, "i wonder capital kenya", std::nullopt), std::nullopt);
  const auto lines = messages(capture);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("Knowledge: verified facts answered in ")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(" us"));
  EXPECT_TRUE(lines[1].starts_with("Knowledge: verified facts had no answer in ")) << lines[1];
}

TEST_F(KnowledgeAnswers, ConfirmsAnswersThatBeginWithAVerifiedFact) {
  install_facts();
  struct Case {
    std::optional<std::string> previous;
    std::optional<std::string> confirmation;
  };
  const std::string yes = "Yes. That's from Vireth's verified facts, updated 5 March 2025.";
  const std::vector<Case> cases = {
      {"The capital of Kenya is Nairobi. It has grown fast.", yes},
      {"Nairobi is the capital of Kenya.", std::nullopt},
      {"France : la capitale est Paris. C'est une grande ville.", yes},
      {"The CEO of Acme Corporation is Jane Roe.", yes},
      {"It is in an old one of us.", std::nullopt},
      {"", std::nullopt},
      {"?!", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(confirm_verified_fact(app_, c.previous), c.confirmation) << c.previous.value_or("(none)");
}

TEST_F(KnowledgeAnswers, PackAnswersAndTheirLogLines) {
  {
    log::Capture capture(log::Level::info);
    EXPECT_EQ(open_knowledge_pack(app_, "What is 15% of 80"), std::nullopt);
    EXPECT_TRUE(messages(capture).empty());  // not a pack question: no file is touched
  }
  verified("en", eiffel(), kEiffelAliases);
  {
    log::Capture capture(log::Level::info);
    const auto answer = open_knowledge_pack(app_, "Tell me about the Eiffel Tower");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->built, "2024-05-01");
    ASSERT_EQ(answer->passages.size(), 1u);
    EXPECT_EQ(answer->passages[0].title, "Eiffel Tower");
    const auto lines = messages(capture);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("Knowledge: 1 passage(s) from the en pack in ")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(" ms"));
  }
  // The Spanish pack is no knowledge pack: its warning carries only the length of its error, and
  // the English pack answers.
  verified("es", {.meta = {{"kind", "facts"}}});
  {
    log::Capture capture(log::Level::info);
    const auto answer = open_knowledge_pack(app_, "¿Qué es la Torre Eiffel?");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->passages[0].title, "Eiffel Tower");
    const auto lines = messages(capture);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Knowledge: the es pack did not open (20 chars of error)");
    EXPECT_TRUE(lines[1].starts_with("Knowledge: 1 passage(s) from the en pack in ")) << lines[1];
  }
  {
    log::Capture capture(log::Level::info);
    EXPECT_EQ(open_knowledge_pack(app_, "who discovered penicillin"), std::nullopt);
    const auto lines = messages(capture);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("Knowledge: no strong passage (")) << lines[0];
  }
}

// A pack's text that is not UTF-8 reaches the answer with each invalid sequence replaced.
TEST_F(KnowledgeAnswers, PackTextThatIsNotUtf8IsReplaced) {
  testing::PackContents c;
  c.articles = {{1, "Eiffel Tower", "The Eiffel Tower stands in Paris, caf\xE9 \xF0\x9F. It was completed in 1889.", 5},
                {2, "Tower Bridge", "Tower Bridge crosses the Thames in London.", 9}};
  verified("en", std::move(c), kEiffelAliases);
  const auto answer = open_knowledge_pack(app_, "Tell me about the Eiffel Tower");
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->passages.size(), 1u);
  EXPECT_NE(answer->passages[0].text.find("caf\uFFFD \uFFFD."), std::string::npos) << answer->passages[0].text;
}

TEST_F(KnowledgeAnswers, OfficeHoldersOfARequest) {
  const auto none = leader_answer(app_, "write to the ceo of acme corporation", std::nullopt);
  EXPECT_TRUE(none.lines.empty());
  EXPECT_TRUE(none.holders.empty());
  verified_files().forget("facts");
  install_facts();
  const auto lines = leader_answer(app_, "write to the ceo of acme corporation", std::nullopt);
  EXPECT_EQ(lines.lines, std::vector<std::string>{"CEO of Acme Corporation: Jane Roe"});
  EXPECT_EQ(office_holder_answer(app_, "write to the ceo of acme corporation", "ceo", std::nullopt), "Jane Roe");
  EXPECT_EQ(office_holder_answer(app_, "write to the ceo of a bakery", "ceo", std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace vireth::knowledge
