// Questions about the assistant: the word tests, the AI editor's SELF or OTHER within its time
// limit (against the loopback chat server), and the kind refinement's rules.
#include "assistant/ask/self_questions.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include "assistant/ask/request_kind.h"
#include "assistant/command/tests/loopback_editor.h"
#include "core/logging/log.h"
#include "text/about/identity_facts.h"
#include "test_llm_server.h"

namespace vireth::command::ask {
namespace {

using namespace std::chrono_literals;

TEST(SelfQuestions, TheSortersReply) {
  const struct {
    std::string reply;
    bool self;
  } cases[] = {{"SELF", true}, {"  Self.", true}, {"self", true}, {"selfish", true}, {"OTHER", false},
               {"It is SELF", false}, {"", false}, {"SEL", false}};
  for (const auto& c : cases) EXPECT_EQ(says_self(c.reply), c.self) << c.reply;
}

struct SelfSorting : ::testing::Test {
  test_servers::TestLlmServer server;
  log::Capture capture;
  void reply(const std::string& word, std::chrono::milliseconds delay = 0ms) {
    test_servers::ScriptedReply r;
    r.pieces = {test_servers::stream_event(word)};
    r.delay_before = delay;
    server.script("/chat/completions", r);
  }
  bool logged(std::string_view message) {
    return capture.contains(log::Level::info, "vireth_app_lib::command::ask", message);
  }
};

TEST_F(SelfSorting, WordTestsFirstThenTheEditorsVerdict) {
  // A question the word tests place is answered with no request.
  EXPECT_TRUE(answer_about_self(command::loopback_editor(server), "who made you", {}).has_value());
  EXPECT_TRUE(server.requests().empty());
  // Not about the assistant at all: nothing, no request.
  EXPECT_EQ(answer_about_self(command::loopback_editor(server), "what is the capital of Peru", {}), std::nullopt);
  EXPECT_TRUE(server.requests().empty());

  reply("SELF");
  const auto self = answer_about_self(command::loopback_editor(server), "are you being honest", {});
  ASSERT_TRUE(self.has_value());
  EXPECT_FALSE(self->empty());
  EXPECT_TRUE(logged("Ask: identity classifier self"));
  ASSERT_EQ(server.requests().size(), 1u);
  const auto body = nlohmann::json::parse(server.requests()[0].body);
  EXPECT_EQ(body["max_tokens"], 3);
  EXPECT_EQ(body["messages"][1]["content"], "Message: are you being honest\nSELF or OTHER?");

  reply("OTHER");
  EXPECT_EQ(answer_about_self(command::loopback_editor(server), "are you being honest", {}), std::nullopt);
  EXPECT_TRUE(logged("Ask: identity classifier other"));
  // No editor: nothing, and no request.
  EXPECT_EQ(answer_about_self(nullptr, "are you being honest", {}), std::nullopt);
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(SelfSorting, FollowUpsOfThePrivateAnswer) {
  const std::string private_answer = text::about::identity_fact("private");
  const std::vector<llm_client::ConversationTurn> after_private = {{"where does Firstname live", private_answer, 1}};
  // "Tell me more" gets the story once.
  const auto story = answer_about_self(command::loopback_editor(server), "tell me more", after_private);
  ASSERT_TRUE(story.has_value());
  EXPECT_TRUE(tells_own_story(*story)) << *story;
  std::vector<llm_client::ConversationTurn> told = {{"who made you", *story, 1}, {"his address?", private_answer, 2}};
  EXPECT_EQ(answer_about_self(command::loopback_editor(server), "tell me more", told), std::nullopt);
  // Not right after the private answer: "more" is no question about the assistant.
  EXPECT_EQ(answer_about_self(command::loopback_editor(server), "more", {{"what is rome", "A city.", 1}}), std::nullopt);
  // Who-are-you right after it repeats it word for word.
  EXPECT_EQ(answer_about_self(command::loopback_editor(server), "who are you", after_private), private_answer);
  // A he/his follow-up means the creator: the fixed answer of its kind; about somebody else, or
  // not right after the private answer, nothing.
  const struct {
    std::string_view question;
    std::vector<llm_client::ConversationTurn> turns;
    std::optional<std::string> answer;
  } follow_ups[] = {
      {"is he married?", after_private, private_answer},
      {"what does he do", after_private, text::about::identity_fact("he")},
      {"is Mary married?", after_private, std::nullopt},
      {"my boss said he is old", after_private, std::nullopt},
      {"what does he do", {{"who won the match", "Lena Park won.", 1}}, std::nullopt},
  };
  for (const auto& c : follow_ups)
    EXPECT_EQ(answer_about_self(command::loopback_editor(server), c.question, c.turns), c.answer) << c.question;
  EXPECT_TRUE(asks_who_you_are_after_private("who are you?", after_private.back()));
  EXPECT_FALSE(asks_who_you_are_after_private("who are you?", {"q", "Rome is a city.", 1}));
  EXPECT_TRUE(server.requests().empty());

  EXPECT_TRUE(asks_to_tell_more("Tell me more."));
  EXPECT_TRUE(asks_to_tell_more(" more "));
  EXPECT_TRUE(asks_to_tell_more("can you say more about it"));
  EXPECT_FALSE(asks_to_tell_more("more or less"));
}

TEST_F(SelfSorting, ASlowVerdictCountsAsOther) {
  reply("SELF", 5s);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(answer_about_self(command::loopback_editor(server), "what is your secret", {}), std::nullopt);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, 3900ms);
  EXPECT_LT(took, 4800ms);  // the limit, not the reply, ended it
  EXPECT_TRUE(logged("Ask: identity classifier other"));
}

TEST(RequestKind, TheRulesByKindAndLength) {
  std::string sixty_words;
  for (int i = 0; i < 60; ++i) sixty_words += "word ";
  const KindTests picks{[](std::string_view q) { return q.find("pick") != std::string_view::npos; }, {}};
  const struct {
    AskTaskCode kind;
    std::string question;
    AskTaskCode refined;
  } cases[] = {
      {29, "compare tea and coffee", 6},       // compare
      {30, "hi there", 6},                     // chat
      {27, sixty_words, 6},                    // plan, whatever its length
      {34, "what should i pick tonight", 26},  // live, a pick
      {34, "tell me if i should go", 26},      // live, " i should "
      {34, "what is on tonight", 5},           // live, short and not changing
      {34, "who is the president of france", 34},  // live, about a changing fact
      {7, "how do i " + sixty_words, 6},       // a long how-to
      {15, "tell me a joke about " + sixty_words, 15},  // a long joke stays
      {7, "how do i boil an egg", 7},
      {kNoTask, "anything", kNoTask},
  };
  for (const auto& c : cases)
    EXPECT_EQ(refine_request_kind(c.kind, c.question, picks), c.refined) << int(c.kind) << " " << c.question;
}

}  // namespace
}  // namespace vireth::command::ask
