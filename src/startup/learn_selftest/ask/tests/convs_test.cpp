// The conversation fixture's reading, the comparison fold, the summary's counts, and the headless
// conversations test over a card of its own with the voice commands played by the test.
#include "startup/learn_selftest/ask/convs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "startup/learn_selftest/ask/tests/conv_card_fixture.h"
#include "dictation/spoken_command/capture.h"
#include "startup/learn_selftest/selection.h"
#include "startup/learn_selftest/ask/ask.h"

namespace vireth::learn_selftest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

std::vector<std::string> lines_of(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(JsonArray, OnlyOneArrayWithWhiteSpaceAroundItIsAccepted) {
  struct Case {
    std::string text;
    std::optional<std::size_t> size;  // none: rejected
  };
  const std::vector<Case> cases = {
      {"[]", 0},          {" \n\t[1, {\"a\": 2}, \"x\"]\r\n ", 3}, {"[1] x", std::nullopt}, {"[1][2]", std::nullopt},
      {"{\"a\": []}", std::nullopt}, {"\"[]\"", std::nullopt},      {"[1,", std::nullopt},   {"", std::nullopt},
      {"[1,]", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_json_array(c.text);
    EXPECT_EQ(parsed.has_value(), c.size.has_value()) << c.text;
    if (parsed && c.size) EXPECT_EQ(parsed->size(), *c.size) << c.text;
  }
}

TEST(JsonArray, TheFixtureFileIsEmptyWhenItCannotBeRead) {
  const fs::path file = fs::path(::testing::TempDir()) / ("convs-array-" + std::to_string(::getpid()) + ".json");
  constexpr const char* kVar = "VIRETH_TEST_ARRAY_FILE";
  unsetenv(kVar);
  EXPECT_TRUE(read_selftest_array(kVar).empty());
  setenv(kVar, file.c_str(), 1);
  fs::remove(file);
  EXPECT_TRUE(read_selftest_array(kVar).empty());
  std::ofstream(file) << "[{\"id\": \"a\"}] trailing";
  EXPECT_TRUE(read_selftest_array(kVar).empty());
  std::ofstream(file) << "\n[{\"id\": \"a\"}, 3]\n";
  EXPECT_EQ(read_selftest_array(kVar).size(), 2U);
  fs::remove(file);
  unsetenv(kVar);
}

TEST(FoldSpaceless, DropsTheSpacesAndLowerCases) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Hello World\n", "helloworld"},
      {"\tTabs\r\nAnd  Spaces ", "tabsandspaces"},
      {"caf\xC3\x89 \xC3\x84rger", "caf\xC3\xA9\xC3\xA4rger"},               // É and Ä by their lower-case mapping
      {"no\xC2\xA0" "break", "nobreak"},                                      // U+00A0 dropped
      {"em\xE2\x80\x83space thin\xE2\x80\x89space", "em\xE2\x80\x83spacethin\xE2\x80\x89space"},  // other spaces kept
      {"\xC2\xBF" "Qu\xC3\xA9?", "\xC2\xBF" "qu\xC3\xA9?"},                    // U+00BF copied
      {"\xC4\xB0", "i\xCC\x87"},                                              // one to more characters
  };
  for (const auto& [text, folded] : cases) EXPECT_EQ(fold_spaceless(text), folded) << text;
  EXPECT_EQ(fold_spaceless("The Answer Is 42.\n"), fold_spaceless("the answer is 42."));
}

TEST(ConvsLists, IdsAndOutcomeCounts) {
  // VIRETH_SELFTEST_CONV_IDS is read as the selection's words are.
  EXPECT_EQ(selection_words(" a , ,b "), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(selection_words(", , ").empty());
  EXPECT_EQ(outcome_counts_text({}), "{}");
  EXPECT_EQ(outcome_counts_text({{"failed", 1}, {"answered", 2}, {"written", 3}}),
            "{\"answered\": 2, \"failed\": 1, \"written\": 3}");
}

TEST(ConvsRoutes, TheMicrophoneTakesEveryThirdTurnCountedFromTheConversationsNumber) {
  const auto routes = [](std::size_t c, const json& via) {
    std::string out;
    for (std::size_t j = 0; j < 10; ++j) {
      const auto way = conversation_route(c, j, via);
      out += way == AskWay::Typed ? 'y' : ask_way_name(way).front();
    }
    return out;
  };
  // t: Talk key, m: the card's microphone, y: typed.
  EXPECT_EQ(routes(0, nullptr), "tttmttmttm");
  EXPECT_EQ(routes(1, nullptr), "ttmttmttmt");
  EXPECT_EQ(routes(2, nullptr), "tmttmttmtt");
  EXPECT_EQ(routes(3, "mic"), "tttmttmttm");
  EXPECT_EQ(routes(2, "typed"), "tyyyyyyyyy") << "the first turn always goes through the Talk key";
}

// Each spoken command the test puts is answered by `reply_to`.
class ConvsHeadless : public testing::ConvCardTest {
 protected:
  std::string run(const std::string& fixture) { return run_with(fixture, run_convs_headless_selftest); }
  // Answers in the card for questions that hold "card", replies without it for the rest.
  command::CommandResult reply_to(const std::string& text) override {
    command::CommandResult result;
    if (text.find("card") != std::string::npos) {
      answered(text, "The answer to " + text);
      result.outcome = command::outcome::kAnswered;
    } else {
      result.outcome = command::outcome::kFailed;
      if (text.find("reply") != std::string::npos) result.reply = "no editor";
    }
    return result;
  }
  std::size_t polls() const { return static_cast<std::size_t>(std::ranges::count(clock.sleeps(), runtime::Clock::duration(150ms))); }
};

TEST_F(ConvsHeadless, SeededTurnsAnswersAndRepliesMakeOneRecordEach) {
  const std::string said = run(R"([
    {"id": "one", "turns": [
      {"text": "what is a seed?", "seed_answer": "A seed grows.", "via": "typed"},
      {"text": "a card question", "via": "mic"},
      {"text": "asks for a reply"},
      {"text": "nothing", "via": 7}
    ]},
    {"id": "empty"},
    5,
    {"id": "two", "turns": [{"text": "second card turn"}]}
  ])");
  EXPECT_EQ(said, "Convs headless self-test: turns 4, answered in the card 2, outcomes {\"answered\": 2, \"failed\": 2}\n");

  // The seeded turn never reached the commands, and the card held it when the next turn was put.
  ASSERT_EQ(put.size(), 4U);
  EXPECT_EQ(put[0].first, "a card question");
  ASSERT_TRUE(put[0].second);
  EXPECT_EQ(put[0].second->question, "what is a seed?");
  EXPECT_EQ(put[0].second->answer, "A seed grows.");
  EXPECT_TRUE(put[0].second->done);
  EXPECT_EQ(kinds, std::vector<std::uint8_t>(4, command::kTalkTalkKey));
  // A new conversation starts with a closed card.
  EXPECT_FALSE(put[3].second);

  const auto r = records();
  ASSERT_EQ(r.size(), 5U);
  EXPECT_EQ(r[0], json({{"id", "one"}, {"turn", 0}, {"q", "what is a seed?"}, {"outcome", "seeded"}}));
  EXPECT_EQ(lines_of(out)[0], R"({"id":"one","outcome":"seeded","q":"what is a seed?","turn":0})");
  EXPECT_EQ(r[1]["outcome"], "answered");
  EXPECT_EQ(r[1]["via"], "mic");
  EXPECT_EQ(r[1]["answer"], "The answer to a card question");
  EXPECT_EQ(r[1]["search"], false);
  EXPECT_TRUE(r[1]["query"].is_null());
  EXPECT_FALSE(r[1].contains("reply"));
  EXPECT_EQ(r[2], json({{"id", "one"}, {"turn", 2}, {"q", "asks for a reply"}, {"outcome", "failed"}, {"ms", 0},
                        {"via", nullptr}, {"reply", "no editor"}}));
  EXPECT_TRUE(r[3]["reply"].is_null());
  EXPECT_EQ(r[3]["via"], 7);
  EXPECT_EQ(r[4]["id"], "two");
  EXPECT_EQ(r[4]["turn"], 0);
  EXPECT_EQ(r[4]["thread"], 0);
  EXPECT_FALSE(answer_card_snapshot()) << "the card stays closed";
}

TEST_F(ConvsHeadless, AnOutcomeOutsideTheCardNeverWaitsForIt) {
  answered("an earlier question", "An earlier answer.");
  const std::string said = run(R"([{"id": "x", "turns": [{"text": "asks for a reply"}, {"text": "nothing"}]}])");
  EXPECT_EQ(said, "Convs headless self-test: turns 2, answered in the card 0, outcomes {\"failed\": 2}\n");
  EXPECT_EQ(polls(), 0U);
  for (const auto& record : records()) EXPECT_EQ(record["ms"], 0) << record;
}

TEST_F(ConvsHeadless, AConversationWithoutTurnsStillClosesTheCardAndWaits) {
  answered("left open", "Still here.");
  const std::string said = run(R"([{"id": "no turns"}, {"turns": "not an array"}])");
  EXPECT_EQ(said, "Convs headless self-test: turns 0, answered in the card 0, outcomes {}\n");
  EXPECT_FALSE(answer_card_snapshot());
  EXPECT_EQ(clock.sleeps(), (std::vector<runtime::Clock::duration>{200ms, 200ms}));
  EXPECT_TRUE(records().empty());
}

TEST_F(ConvsHeadless, WithoutAFixtureOrAResultFileTheSummaryStillComes) {
  unsetenv(kConvsEnv);
  unsetenv(kResultFileEnv);
  setenv(kResultFileEnv, "/nonexistent/folder/out.jsonl", 1);
  ::testing::internal::CaptureStdout();
  run_convs_headless_selftest(host);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Convs headless self-test: turns 0, answered in the card 0, outcomes {}\n");
  std::ofstream(convs) << R"([{"id": "a", "turns": [{"text": "a card question"}]}])";
  setenv(kConvsEnv, convs.c_str(), 1);
  ::testing::internal::CaptureStdout();
  run_convs_headless_selftest(host);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Convs headless self-test: turns 1, answered in the card 1, outcomes {\"answered\": 1}\n");
}

TEST_F(ConvsHeadless, AnAnswerThatOffersASearchWaitsForItsQuery) {
  host.run_spoken_command = [this](const std::string& text, std::uint8_t) {
    const auto request = answered(text, "Look it up.");
    edit([](answer_card::AnswerCard& card) { card.searchable = true; });
    if (text.starts_with("kept")) answer_card::remember_search_query(request, "kept query");
    return command::CommandResult{.outcome = command::outcome::kAnswered};
  };
  const std::string said = run(R"([{"id": "s", "turns": [{"text": "kept card"}, {"text": "lost card"}]}])");
  EXPECT_NE(said.find("answered in the card 2"), std::string::npos);
  const auto r = records();
  ASSERT_EQ(r.size(), 2U);
  EXPECT_EQ(r[0]["search"], true);
  EXPECT_EQ(r[0]["query"], "kept query");
  EXPECT_EQ(r[1]["search"], true);
  EXPECT_TRUE(r[1]["query"].is_null()) << "no query came";
  EXPECT_EQ(std::ranges::count(clock.sleeps(), runtime::Clock::duration(100ms)), 60) << "only the second waited, 6 s";
}

}  // namespace
}  // namespace vireth::learn_selftest
