// The facts engine on a small world: answers with their freshness line, the spelling correction,
// refusals, the sentences' wording in five languages, and the office-holder answers.
#include <gtest/gtest.h>

#include <filesystem>

#include "knowledge/facts/engine.h"
#include "knowledge/facts/leaders.h"
#include "knowledge/facts/sentences.h"
#include "knowledge/testing/world_facts.h"

namespace vireth::knowledge {
namespace {

namespace fs = std::filesystem;

class FactsEngine : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const fs::path dir = fs::path(::testing::TempDir()) / "facts_engine";
    fs::create_directories(dir);
    path_ = dir / "world.db";
    testing::write_world_facts(path_);
  }
  void SetUp() override {
    auto opened = open_facts_file(path_);
    ASSERT_TRUE(opened) << opened.error();
    db_.emplace(std::move(*opened));
  }
  FactsDb& db() { return *db_; }
  FactSubject subject(const char* id) { return *subject_by_id(db(), id); }

  static inline fs::path path_;
  std::optional<FactsDb> db_;
};

std::string repeat_words(const char* word, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += std::string(word) + " ";
  return out;
}

TEST_F(FactsEngine, AnswersAndRefusals) {
  struct Case {
    std::string question;
    std::optional<std::string> region;
    std::optional<std::string> answer;
  };
  const std::vector<Case> cases = {
      {"capital of kenia", std::nullopt, "The capital of Kenya is Nairobi."},
      {"What is the capital of France?", std::nullopt, "The capital of France is Paris."},
      {"capital of kenya now", std::nullopt, "The capital of Kenya is Nairobi."},
      {"i wonder capital kenya", std::nullopt, std::nullopt},
      {"by the way capital of kenya", std::nullopt, std::nullopt},
      {"by the way, capital of kenya?", std::nullopt, "The capital of Kenya is Nairobi."},
      {"capital of k3nya", std::nullopt, std::nullopt},
      {"capital of kenya and its weather", std::nullopt, std::nullopt},
      {"capital and population of kenya", std::nullopt, std::nullopt},
      {"who is the president of France?", std::nullopt, "The President of France is Emmanuel Macron."},
      {"who is the prime minister of France?", std::nullopt, "The Prime Minister of France is François Bayrou."},
      {"who is the leader of kenya?", std::nullopt, "The head of state of Kenya is William Ruto."},
      {"prime minister of kenya?", std::nullopt, "The head of state of Kenya is William Ruto."},
      {"who is the leader of France?", std::nullopt,
       "The head of state of France is the President, Emmanuel Macron, and its head of government is the Prime "
       "Minister, François Bayrou."},
      {"population of kenya", std::nullopt, "Kenya has about 55.1 million people (2023)."},
      {"population of georgia", std::nullopt, "Georgia has about 3.7 million people (2024)."},
      {"who is the mayor of paris", std::nullopt, "The mayor of Paris is Anne Hidalgo."},
      {"population of paris", std::nullopt, "Paris has about 2.1 million people (2024)."},  // far more labels
      {"population of paris", std::string("FR"), "Paris has about 2.1 million people (2024)."},
      {"population of paris france", std::nullopt, "Paris has about 2.1 million people (2024)."},
      {"who is the president?", std::string("FR"), "The President of France is Emmanuel Macron."},
      {"who is the president of the club?", std::string("FR"), std::nullopt},
      {"who is the president?", std::string("FRA"), std::nullopt},
      {"who is the ceo of acme?", std::nullopt, "The CEO of Acme Corporation is Jane Roe."},
      {"who is the leader of acme?", std::nullopt, "The CEO of Acme Corporation is Jane Roe."},
      {"who is the governor of illinois", std::nullopt, "The head of government of Illinois is JB Pritzker."},
      {"What does the WHO leader do?", std::nullopt, "The head of the World Health Organization is Tedros Adhanom Ghebreyesus."},
      {"what does the who leader do?", std::nullopt, std::nullopt},
      {"who is the director general of the WHO?", std::nullopt, "The head of the World Health Organization is Tedros Adhanom Ghebreyesus."},
      {"quelle est la capitale de la france", std::nullopt, "France : la capitale est Paris."},
      {"qual é a moeda do Quénia?", std::nullopt, "The currency of Kenya is the Kenyan shilling."},  // no Portuguese sentence
      {repeat_words("please", 23) + "capital of kenya?", std::nullopt, std::nullopt},
      {repeat_words("please", 22) + "capital of kenya?", std::nullopt, "The capital of Kenya is Nairobi."},
  };
  for (const auto& c : cases) EXPECT_EQ(facts_engine_answer(db(), c.question, c.region), c.answer) << c.question;

  EXPECT_EQ(facts_answer_text(db(), "capital of kenia", std::nullopt),
            "The capital of Kenya is Nairobi.\n\nUpdated 5 March 2025.");
}

TEST_F(FactsEngine, ClassificationMarksAndLanguage) {
  struct Case {
    const char* question;
    bool is_question;
    const char* lang;
    std::size_t candidates;
  };
  const std::vector<Case> cases = {
      {"tell me the population of Kenya", true, "en", 1},
      {"capital of kenya", false, "en", 1},
      {"quelle est la capitale du japon", true, "fr", 0},
      {"qual é a moeda do Quénia?", true, "pt", 1},
      {"what is the capital of the us", true, "en", 1},
      {"tell us about it", true, "en", 0},
      {"1945 and 2024", false, "en", 0},
      {"WHAT IS THE CAPITAL OF THE US", true, "en", 1},
  };
  for (const auto& c : cases) {
    const auto q = parse_question(db(), c.question);
    EXPECT_EQ(q.is_question, c.is_question) << c.question;
    EXPECT_EQ(q.lang, c.lang) << c.question;
    EXPECT_EQ(q.candidates.size(), c.candidates) << c.question;
  }
  const auto caps = tokenize_fact_question("What does the US export, ÉTÉ?");
  ASSERT_EQ(caps.size(), 6u);
  EXPECT_TRUE(caps[3].all_caps);
  EXPECT_TRUE(caps[5].all_caps);
  EXPECT_EQ(caps[5].text, "ete");
  EXPECT_FALSE(tokenize_fact_question("WHAT DOES THE US EXPORT")[3].all_caps);
  // "how many people live in" holds "how many people": the longer hit alone stays.
  const auto hits = parse_question(db(), "how many people live in kenya").property_hits;
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].end - hits[0].start, 5u);
}

TEST_F(FactsEngine, SpellingCorrection) {
  struct Case {
    const char* question;
    bool answered;
  };
  const std::vector<Case> cases = {
      {"capital of kenia", true},       {"capital of kneya", true},     {"populationss of kenya", true},
      {"popluation of kenya", true},    {"poplaton of kenya", false},   {"capital of frnce", true},
      {"capital of kenyaaa", false},    {"capitl of kenya", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(facts_engine_answer(db(), c.question, std::nullopt).has_value(), c.answered) << c.question;
  // A very long word or question is refused without building its keys or windows (those would
  // take hours and gigabytes).
  EXPECT_EQ(facts_engine_answer(db(), "capital of " + std::string(20000, 'k'), std::nullopt), std::nullopt);
  EXPECT_EQ(facts_engine_answer(db(), repeat_words("kenya", 5000), std::nullopt), std::nullopt);
}

TEST(FactSentenceWords, PopulationsDigitsAndLists) {
  struct Case {
    std::uint64_t n;
    const char* lang;
    const char* words;
  };
  const std::vector<Case> cases = {
      {12345, "en", "about 12,300 people"},
      {9999, "en", "about 9,999 people"},
      {68400000, "en", "about 68.4 million people"},
      {2000000, "en", "about 2 million people"},
      {1400000000, "en", "about 1.4 billion people"},
      {1400000000, "es", "unos 1.400 millones de habitantes"},
      {1020000, "es", "unos 1 millón de habitantes"},
      {1020000, "fr", "environ 1 million d'habitants"},
      {2500000, "fr", "environ 2,5 millions d'habitants"},
      {12345, "fr", "environ 12\u00A0300 habitants"},
      {1500000, "pt", "cerca de 1,5 milhão de habitantes"},
      {1020000, "de", "etwa 1 Million Einwohner"},
      {3200000000, "de", "etwa 3,2 Milliarden Einwohner"},
  };
  for (const auto& c : cases) EXPECT_EQ(population_words(c.n, c.lang), c.words) << c.n << " " << c.lang;
  EXPECT_EQ(group_digits(1000, " "), "1 000");
  EXPECT_EQ(group_digits(100, ","), "100");
  EXPECT_EQ(group_digits(1234567, "."), "1.234.567");
  EXPECT_EQ(group_digits(0, ","), "0");
  EXPECT_EQ(join_values({"a", "b", "c"}, "es"), "a, b y c");
  EXPECT_EQ(join_values({"a", "b"}, "xx"), "a and b");
  EXPECT_EQ(capitalize_first("ébène"), "Ébène");
  EXPECT_EQ(fill_holder("{h} leads it, {h}", "Ann"), "Ann leads it, Ann");
  EXPECT_TRUE(same_person("William Ruto", "Ruto"));
  EXPECT_FALSE(same_person("Ann Lee", "Bob Lee"));
}

TEST(FactSentenceWords, EnglishLabels) {
  struct Case {
    const char* kind;
    const char* name;
    const char* label;
  };
  const std::vector<Case> cases = {
      {"country", "United Kingdom", "the United Kingdom"}, {"country", "Kenya", "Kenya"},
      {"country", "Solomon Islands", "the Solomon Islands"}, {"country", "The Gambia", "The Gambia"},
      {"region", "Illinois", "Illinois"},                    {"region", "Northern Territory", "the Northern Territory"},
      {"office", "Mayor of Lagos", "the Mayor of Lagos"},    {"body", "NATO", "NATO"},
      {"body", "Amnesty International", "Amnesty International"}, {"body", "Interpol", "Interpol"},
      {"body", "World Health Organization", "the World Health Organization"}, {"city", "Lagos", "Lagos"},
  };
  for (const auto& c : cases) EXPECT_EQ(english_label({"Q", c.kind, c.name, std::nullopt}), c.label) << c.name;
}

TEST_F(FactsEngine, SentencesInOtherLanguages) {
  struct Case {
    const char* id;
    const char* property;
    const char* lang;
    std::optional<std::string> text;
  };
  const std::vector<Case> cases = {
      {"Q142", "capital", "fr", "France : la capitale est Paris."},
      {"Q142", "capital", "de", "Frankreich: Die Hauptstadt ist Paris."},
      {"Q142", "capital", "es", std::nullopt},  // no Spanish label of France
      {"Q16", "capital", "en", "The capital of Canada is Ottawa."},
      {"Q114", "population", "pt", "Quénia: cerca de 55,1 milhões de habitantes (2023)."},
      {"Q142", "both", "de", "Frankreich: Staatsoberhaupt ist Emmanuel Macron, die Regierung führt François Bayrou."},
      {"Q114", "head_of_government", "en", "The head of state of Kenya is William Ruto."},
      {"Q114", "currency", "en", "The currency of Kenya is the Kenyan shilling."},
      {"Q114", "currency", "fr", std::nullopt},
      {"Q90", "mayor", "pt", std::nullopt},
      {"Q90", "country", "en", "Paris is in France."},
  };
  for (const auto& c : cases) {
    const auto s = render_fact_sentence(db(), subject(c.id), c.property, c.lang);
    EXPECT_EQ(s ? std::optional(s->text) : std::nullopt, c.text) << c.id << " " << c.property << " " << c.lang;
  }
  const auto both = render_fact_sentence(db(), subject("Q142"), "both", "en");
  ASSERT_TRUE(both);
  EXPECT_EQ(both->property, "head_of_state,head_of_government");
  EXPECT_EQ(both->values, (std::vector<std::string>{"Emmanuel Macron", "François Bayrou"}));
}

TEST_F(FactsEngine, OfficeHolders) {
  const auto lines = leader_lines(leader_title_answer(db(), "Write an email to the CEO of Acme about the launch", std::nullopt));
  EXPECT_EQ(lines.lines, std::vector<std::string>{"CEO of Acme Corporation: Jane Roe"});
  EXPECT_EQ(lines.holders, std::vector<std::string>{"Jane Roe"});

  const auto heads = leader_lines(leader_title_answer(db(), "a note to the leader of France", std::nullopt));
  EXPECT_EQ(heads.lines, (std::vector<std::string>{"President of France: Emmanuel Macron",
                                                    "Prime Minister of France: François Bayrou"}));
  const auto who = leader_lines(leader_title_answer(db(), "a letter to the director general of the WHO", std::nullopt));
  EXPECT_EQ(who.lines, std::vector<std::string>{"Director General of the World Health Organization: Tedros Adhanom Ghebreyesus"});
  // A city with its country keeps only the city's office.
  const auto city = leader_lines(leader_title_answer(db(), "an invitation to the mayor of Paris France", std::nullopt));
  EXPECT_EQ(city.lines, std::vector<std::string>{"Mayor of Paris: Anne Hidalgo"});
  EXPECT_TRUE(leader_title_answer(db(), "a thank-you note to my neighbour", std::nullopt).empty());

  struct Case {
    const char* request;
    const char* role;
    std::optional<std::string> holder;
  };
  const std::vector<Case> cases = {
      {"write to the ceo of acme corporation about our order", "ceo", "Jane Roe"},
      {"write to the ceo of the big acme corporation", "ceo", "Jane Roe"},
      {"write to acme corporation's ceo about the order", "ceo", "Jane Roe"},
      {"write to the acme corporation ceo", "ceo", "Jane Roe"},
      {"write to acme's ceo about the order", "ceo", std::nullopt},
      {"write to the ceo about acme corporation and its many many products", "ceo", std::nullopt},
      {"write to the president of france", "president", "Emmanuel Macron"},
      {"email the prime minister of france and the president of france", "prime minister", "François Bayrou"},
  };
  for (const auto& c : cases) EXPECT_EQ(office_holder_in(db(), c.request, c.role, std::nullopt), c.holder) << c.request;
}

}  // namespace
}  // namespace vireth::knowledge

namespace vireth::knowledge {
namespace {

// Subjects made for the office and value rules, one rule each.
testing::FactsContents office_cases() {
  testing::FactsContents c;
  c.meta = {{"built", "2025-3-5."}};
  c.with_verified_column = true;
  c.subjects = {{"A", "country", "Arland", std::nullopt},  {"B", "country", "Belmar", std::nullopt},
                {"C", "country", "Corvia", std::nullopt},  {"D", "country", "Dorland", std::nullopt},
                {"E", "body", "Eastern Party", std::nullopt}, {"F", "body", "Free Union", std::nullopt},
                {"G", "country", "Galt", std::nullopt},    {"O", "office", "Galt Office", std::nullopt}};
  auto row = [](std::string s, std::string p, std::string v, std::int64_t verified = 1,
                std::optional<std::string> id = std::nullopt) {
    return testing::FactsRow{std::move(s), std::move(p), std::move(v), std::move(id), std::nullopt, "2024-01-01", verified};
  };
  c.facts = {row("A", "head_of_state", "Ann Ash"), row("A", "head_of_state", "Bo Birch", 0),
             row("B", "head_of_state", "Cy Cole"), row("B", "head_of_government", "Di Dale"),
             row("B", "head_of_state_office", "Leader of Belmar"), row("B", "head_of_government_office", "Leader of Belmar"),
             row("C", "head_of_state", "Ed Elm"), row("C", "head_of_state_office", "President"),
             row("D", "head_of_state", "Fay Fir"), row("D", "head_of_state", "Gil Gum"),
             row("D", "head_of_state_office", "Co-Prince of Dorland"),
             row("E", "leader", "Hal Hay"), row("E", "leader_title", "~{h} leads it as chair"),
             row("F", "leader", "Ivy Ives"), row("F", "leader_title", "general secretary"),
             row("G", "head_of_state", "Jo Jay"), row("G", "head_of_state_office", "Galt Office", 1, std::string("O")),
             row("G", "head_of_government_office", "Galt Office", 1, std::string("O")),
             row("G", "time_zone", "UTC+1"), row("G", "time_zone", "Central European Time"),
             row("G", "driving_side", "right"), row("B", "driving_side", "both"),
             row("A", "population", "+1234"), row("B", "population", "-5"), row("C", "population", "1,000"),
             row("D", "population", "+"), row("G", "capital", "Galtby")};
  c.aliases = {{"A", "arland", "en"}, {"B", "belmar", "en"}, {"C", "corvia", "en"}, {"D", "dorland", "en"},
               {"G", "galt", "en"},   {"E", "eastern party", "en"}, {"F", "free union", "en"}};
  c.labels = std::vector<testing::FactsLabel>{{"G", "de", "Galt"}, {"G", "fr", "Galt"}};
  c.words = {{"head_of_state", "en", "president"}, {"leader_any", "en", "leader"}, {"capital", "en", "capital"}};
  return c;
}

TEST(FactSentenceRules, OfficesTitlesAndValues) {
  const fs::path dir = fs::path(::testing::TempDir()) / "facts_rules";
  fs::create_directories(dir);
  testing::write_facts(dir / "rules.db", office_cases());
  auto db = open_facts_file(dir / "rules.db");
  ASSERT_TRUE(db) << db.error();
  struct Case {
    const char* id;
    const char* property;
    const char* lang;
    std::optional<std::string> text;
  };
  const std::vector<Case> cases = {
      {"A", "head_of_state", "en", std::nullopt},  // one unverified row hides them all
      {"B", "head_of_state", "en", "The head of state of Belmar is Cy Cole."},  // one title, two people
      {"C", "head_of_state", "en", "The head of state of Corvia is Ed Elm."},   // a title that names no place
      {"D", "head_of_state", "en", "The heads of state of Dorland are Fay Fir and Gil Gum."},
      {"E", "leader", "en", "Hal Hay leads it as chair."},
      {"F", "leader", "en", "The General secretary of the Free Union is Ivy Ives."},
      {"G", "both", "en", "The Galt Office is Jo Jay."},  // one office for both heads: one head
      {"G", "time_zone", "en", "The time zone of Galt is UTC+1."},
      {"G", "driving_side", "de", "Galt: Es herrscht Rechtsverkehr."},
      {"B", "driving_side", "en", "In Belmar, people drive on the both."},
      {"A", "population", "en", "Arland has about 1,234 people (2024)."},
      {"B", "population", "en", std::nullopt},
      {"C", "population", "en", std::nullopt},
      {"D", "population", "en", std::nullopt},
      {"G", "capital", "fr", std::nullopt},  // no value id: no French place name
  };
  for (const auto& c : cases) {
    const auto s = render_fact_sentence(*db, *subject_by_id(*db, c.id), c.property, c.lang);
    EXPECT_EQ(s ? std::optional(s->text) : std::nullopt, c.text) << c.id << " " << c.property << " " << c.lang;
  }
  // A built value that is no date is shown as it is, without a second full stop.
  EXPECT_EQ(facts_answer_text(*db, "capital of galt?", std::nullopt), "The capital of Galt is Galtby.\n\nUpdated 2025-3-5.");
  EXPECT_TRUE(leader_title_answer(*db, "a letter to the leader of arland", std::nullopt).empty());
  EXPECT_EQ(leader_lines(leader_title_answer(*db, "a letter to the leader of the free union", std::nullopt)).lines,
            std::vector<std::string>{"General secretary of the Free Union: Ivy Ives"});
}

}  // namespace
}  // namespace vireth::knowledge
