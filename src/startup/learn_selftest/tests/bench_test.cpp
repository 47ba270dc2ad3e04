// The Bench self-test: the item's locale, the id filter, the first-words figures and counts, the
// record's web-search fields, and runs over the loopback chat server (the not_run lines, skipped
// items, the records and the locale each question is asked in).
#include "startup/learn_selftest/bench.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "assistant/ask/ask_locale.h"
#include "text/search/web_search.h"
#include "text/talk/request_kind.h"
#include "startup/learn_selftest/answers/tests/loopback_ask.h"

namespace vireth::learn_selftest {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using command::ask::HeadlessAnswer;

TEST(BenchItem, TheLocaleTakesTwoByteFieldsOnlyAndCapitalisesTheCountry) {
  const struct {
    const char* item;
    std::optional<std::string> locale;
  } cases[] = {
      {R"({"country": "fr", "lang": "fr"})", "fr-FR"},
      {R"({"country": "GB"})", "en-GB"},
      {R"({"country": "1b", "lang": "xx"})", "xx-1B"},
      {R"({"country": "a-"})", "en-A-"},
      {R"({"country": "USA", "lang": "en"})", std::nullopt},
      {R"({"country": "U", "lang": "de"})", std::nullopt},
      {R"({"country": "ch", "lang": "deu"})", "en-CH"},
      {R"({"country": "ch", "lang": 7})", "en-CH"},
      {R"({"country": ["ch"]})", std::nullopt},
      {R"({"lang": "de"})", std::nullopt},
      {R"("de-CH")", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(bench_item_locale(json::parse(c.item)), c.locale) << c.item;
}

TEST(BenchItem, TheIdFilterIsTrimmedAndDropsEmptyPieces) {
  EXPECT_EQ(bench_id_filter(" a , b,,c , "), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(bench_id_filter("").empty());
  EXPECT_TRUE(bench_id_filter(" , ,").empty());
}

TEST(BenchTally, TheFiguresAreTakenAtTheirIndexesOfTheSortedList) {
  const struct {
    std::vector<std::uint64_t> ms;
    std::uint64_t median, p90, max;
  } cases[] = {
      {{}, 0, 0, 0},
      {{1200}, 1200, 1200, 1200},
      {{1000, 900, 800, 700, 600, 500, 400, 300, 200, 100}, 600, 1000, 1000},
      {{5, 1}, 5, 5, 5},
      {{3, 1, 2}, 2, 3, 3},
  };
  for (const auto& c : cases) {
    const auto figures = bench_first_words(c.ms);
    EXPECT_EQ(figures.median, c.median) << ::testing::PrintToString(c.ms);
    EXPECT_EQ(figures.p90, c.p90) << ::testing::PrintToString(c.ms);
    EXPECT_EQ(figures.max, c.max) << ::testing::PrintToString(c.ms);
  }
}

TEST(BenchTally, BlankAndMissingAnswersAreEmptyAndTheHonestLineIsCounted) {
  BenchTally tally;
  EXPECT_EQ(tally.summary(), "Bench self-test: 0 answered, empty 0, honest line 0; first words ms median 0 p90 0 max 0");
  tally.add(HeadlessAnswer{.label = "chat", .answer = "Paris.", .elapsed = 1200});
  EXPECT_EQ(tally.summary(),
            "Bench self-test: 1 answered, empty 0, honest line 0; first words ms median 1200 p90 1200 max 1200");
  tally.add(HeadlessAnswer{.label = "chat", .answer = " \n\t ", .elapsed = 0});
  tally.add(std::nullopt);
  tally.add(HeadlessAnswer{.label = "chat", .answer = "Well. I don't have a reliable answer to that offline. Sorry."});
  EXPECT_EQ(tally.first_words, std::vector<std::uint64_t>{1200}) << "a first_ms of 0 is not listed";
  EXPECT_EQ(tally.summary(),
            "Bench self-test: 4 answered, empty 2, honest line 1; first words ms median 1200 p90 1200 max 1200");
}

TEST(BenchRecord, TheSearchFieldsFollowTheKindAndTheQuestion) {
  const std::string question = "could you look up the weather in Lagos please";
  const auto table = bench_record("w", question, HeadlessAnswer{.label = "table", .answer = "Sunny."}, 40);
  EXPECT_EQ(table["search"], true);
  EXPECT_EQ(table["query"], text::search::web_search_query(question));
  EXPECT_FALSE(table["query"].get<std::string>().empty());
  const auto about = bench_record("w", question, HeadlessAnswer{.label = "about", .answer = "Sunny."}, 40);
  EXPECT_EQ(about["search"], false);
  EXPECT_TRUE(about["query"].is_null());
  // Any other kind follows the card's rule for the same question and answer.
  const auto chat = bench_record("w", question, HeadlessAnswer{.label = "chat", .answer = "Sunny."}, 40);
  EXPECT_EQ(chat["search"], text::search::should_offer_web_search(question, "Sunny.",
                                                                   text::talk::classify_request_kind(question)));

  std::vector<std::string> keys;
  for (const auto& [key, value] : table.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"answer", "fallback", "first_ms", "id", "kind", "query", "retried", "search",
                                            "total_ms"}));
  EXPECT_EQ(bench_record("n", question, std::nullopt, 7), (json{{"id", "n"}, {"error", "no_editor"}, {"total_ms", 7}}));
}

class BenchRun : public LoopbackAskTest {
 protected:
  void SetUp() override {
    LoopbackAskTest::SetUp();
    folder = fs::path(::testing::TempDir()) / ("bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    for (const char* name : {kBenchSetEnv, kBenchIdsEnv, "VIRETH_SELFTEST_OUT"}) ::unsetenv(name);
    command::ask::set_locale_override(std::nullopt);
  }
  void TearDown() override {
    for (const char* name : {kBenchSetEnv, kBenchIdsEnv, "VIRETH_SELFTEST_OUT"}) ::unsetenv(name);
    command::ask::set_locale_override(std::nullopt);
    fs::remove_all(folder);
    LoopbackAskTest::TearDown();
  }
  void set_file(const std::string& text) {
    { std::ofstream(folder / "set.json") << text; }
    ::setenv(kBenchSetEnv, (folder / "set.json").c_str(), 1);
    ::setenv("VIRETH_SELFTEST_OUT", (folder / "bench.jsonl").c_str(), 1);
  }
  std::string run() {
    ::testing::internal::CaptureStdout();
    run_bench_selftest(host);
    return ::testing::internal::GetCapturedStdout();
  }
  std::vector<json> records() {
    std::vector<json> out;
    std::ifstream in(folder / "bench.jsonl");
    for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
    return out;
  }

  fs::path folder;
};

TEST_F(BenchRun, WithoutAReadableArrayNothingIsAsked) {
  EXPECT_EQ(run(), "Bench self-test: not_run (no VIRETH_SELFTEST_SET)\n");
  ::setenv(kBenchSetEnv, (folder / "missing.json").c_str(), 1);
  EXPECT_EQ(run(), "Bench self-test: not_run (the set could not be read)\n");
  ::setenv(kBenchSetEnv, folder.c_str(), 1);
  EXPECT_EQ(run(), "Bench self-test: not_run (the set could not be read)\n") << "a folder";
  for (const char* text : {R"({"id": "a"})", R"([{"text": "hi"}] [])", "[", ""}) {
    set_file(text);
    EXPECT_EQ(run(), "Bench self-test: not_run (the set is not a JSON array)\n") << text;
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(records().empty());
}

TEST_F(BenchRun, BlankItemsAndItemsOutsideTheIdListAreNeitherAskedNorRecorded) {
  set_file(R"([{"id": "a", "text": "  "}, {"id": "b"}, 7, {"id": "c", "text": 5}])");
  EXPECT_EQ(run(), "Bench self-test: 0 answered, empty 0, honest line 0; first words ms median 0 p90 0 max 0\n");
  EXPECT_TRUE(records().empty());

  server.table("/chat/completions", {{"", "The Nile is the longest river."}});
  set_file(R"([{"id": "nile", "text": "which river is the longest"}, {"id": "moon", "text": "how far is the moon"}])");
  ::setenv(kBenchIdsEnv, " moon ,", 1);
  const std::string printed = run();
  EXPECT_TRUE(printed.starts_with("Bench self-test: 1 answered, empty 0, honest line 0; ")) << printed;
  const auto written = records();
  ASSERT_EQ(written.size(), 1U);
  EXPECT_EQ(written[0]["id"], "moon");
  EXPECT_TRUE(written[0]["kind"].is_string());
  EXPECT_TRUE(written[0]["total_ms"].is_number_unsigned());
}

TEST_F(BenchRun, EachQuestionIsAskedInItsLocaleAndTheLastOneStays) {
  server.table("/chat/completions", {{"", "Here is a plain answer."}});
  // The chat request is made while the question is asked: the locale read there is the item's.
  set_file(R"([{"id": "fr", "text": "what should I see in the capital", "country": "fr", "lang": "fr"},
               {"id": "none", "text": "what should I see in the capital", "country": "FRA"}])");
  ::setenv(kBenchIdsEnv, "fr", 1);
  (void)run();
  EXPECT_EQ(command::ask::system_locale(), std::optional<std::string>("fr-FR"));
  ::setenv(kBenchIdsEnv, "none", 1);
  command::ask::set_locale_override("de-DE");
  (void)run();
  EXPECT_NE(command::ask::system_locale(), std::optional<std::string>("de-DE")) << "an item without a country clears it";
  EXPECT_EQ(records().size(), 2U);

  // Outside self-test mode the locale is left alone.
  ask->self_test = false;
  command::ask::set_locale_override("de-DE");
  ::setenv(kBenchIdsEnv, "fr", 1);
  (void)run();
  EXPECT_EQ(command::ask::system_locale(), std::optional<std::string>("de-DE"));
}

TEST_F(BenchRun, WithoutAnAIEditorEveryItemIsRecordedAsNoEditor) {
  set_file(R"([{"id": "a", "text": "how far is the moon"}, {"id": "b", "text": "which river is the longest"}])");
  ::setenv("VIRETH_SELFTEST_NO_EDITOR", "1", 1);
  const std::string printed = run();
  ::unsetenv("VIRETH_SELFTEST_NO_EDITOR");
  EXPECT_EQ(printed, "Bench self-test: 2 answered, empty 2, honest line 0; first words ms median 0 p90 0 max 0\n");
  host.ask = nullptr;
  (void)run();
  const auto written = records();
  ASSERT_EQ(written.size(), 4U);
  for (const auto& record : written) {
    EXPECT_EQ(record["error"], "no_editor") << record;
    EXPECT_EQ(record.size(), 3U) << record;
  }
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace vireth::learn_selftest
