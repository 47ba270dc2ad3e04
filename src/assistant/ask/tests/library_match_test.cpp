// The established answer match against the loopback chat server with a small table: the rewrite
// only for another language, the clear match, at most two comparisons, and the reply rules.
#include "assistant/ask/library_match.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "assistant/command/tests/loopback_editor.h"
#include "core/logging/log.h"
#include "test_llm_server.h"

namespace vireth::command::ask {
namespace {

TEST(LibraryMatch, TheReplyRules) {
  EXPECT_EQ(english_from_reply("  What is the capital of Peru?\r\nExtra line"), "What is the capital of Peru?");
  EXPECT_EQ(english_from_reply("\n\n"), std::nullopt);
  EXPECT_EQ(english_from_reply(std::string(300, 'a')), std::nullopt);
  EXPECT_EQ(english_from_reply(std::string(299, 'a')), std::string(299, 'a'));
  const struct {
    std::string reply;
    bool yes;
  } cases[] = {{"Yes.", true}, {"yes", true}, {" YES", true}, {"y", false}, {"ye", false}, {"No.", false}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(says_yes(c.reply), c.yes) << c.reply;
}

struct LibraryMatching : ::testing::Test {
  test_servers::TestLlmServer server;
  log::Capture capture;
  std::vector<std::string> questions = {"what is the capital of peru", "what is the capital of chile",
                                        "what is the capital of bolivia"};
  std::vector<std::string> clear_asked;
  EstablishedLibrary library() {
    EstablishedLibrary l;
    l.ranked = [](std::string_view, const std::optional<std::string>&) { return std::vector<std::size_t>{1, 2, 0}; };
    l.clear = [this](std::string_view english, const std::optional<std::string>&) -> std::optional<std::size_t> {
      clear_asked.emplace_back(english);
      if (english == "What is the capital of Peru?") return 0;
      return std::nullopt;
    };
    l.question_of = [this](std::size_t i) { return questions[i]; };
    l.answer_of = [](std::size_t i) { return TableAnswer{"answer " + std::to_string(i), i == 2}; };
    return l;
  }
  void replies(const std::vector<std::string>& words) {
    for (const auto& word : words) {
      test_servers::ScriptedReply r;
      r.pieces = {test_servers::stream_event(word)};
      server.script("/chat/completions", r);
    }
  }
  std::string user_message(std::size_t i) {
    return nlohmann::json::parse(server.requests().at(i).body)["messages"][1]["content"];
  }
  bool logged(std::string_view message) { return capture.contains(log::Level::info, "vireth_app_lib::command::ask", message); }
};

TEST_F(LibraryMatching, AnotherLanguageIsRewrittenFirst) {
  replies({"What is the capital of Peru?\nIt is a question."});
  const auto found = match_established_answer(library(), command::loopback_editor(server), "¿Cuál es la capital del Perú?");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->text, "answer 0");
  EXPECT_TRUE(logged("Ask: library matched on the English rewrite"));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(server.requests()[0].body)["max_tokens"], 60);
}

TEST_F(LibraryMatching, EnglishIsComparedWithTheTwoNearestAtMost) {
  replies({"no", "Yes."});
  const auto found = match_established_answer(library(), command::loopback_editor(server), " which city is the capital of bolivia ");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->text, "answer 2");
  EXPECT_TRUE(found->out_of_date);
  EXPECT_EQ(clear_asked, std::vector<std::string>{" which city is the capital of bolivia "});  // no rewrite
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(user_message(0), "Question A: which city is the capital of bolivia\nQuestion B: what is the capital of chile\n"
                             "Same question? Answer yes or no.");
  EXPECT_TRUE(logged("Ask: library candidate declined"));
  EXPECT_TRUE(logged("Ask: library candidate confirmed"));
  EXPECT_FALSE(logged("Ask: library matched on the English rewrite"));

  replies({"no", "no", "yes"});
  EXPECT_EQ(match_established_answer(library(), command::loopback_editor(server), "which city is it"), std::nullopt);
  EXPECT_EQ(server.requests().size(), 4u);  // the third candidate is never asked about
  EXPECT_EQ(match_established_answer(library(), nullptr, "which city is it"), std::nullopt);
  EXPECT_EQ(server.requests().size(), 4u);
}

}  // namespace
}  // namespace vireth::command::ask
