// Tests of the model answer stage: the pushback re-check against the library, a fresh answer and
// the editor's own re-check, the re-check reply made plain, and the normal path.
#include "assistant/ask/model_answer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "assistant/ask/tests/stream_fixture.h"

namespace vireth::command::ask {
namespace {

TEST(PushbackReply, SettledReplies) {
  struct Case {
    std::string_view reply;
    std::string expected;
  };
  const Case cases[] = {
      {"**Yes, I'm sure:** the wall is not visible.", "**Yes, I'm sure:** the wall is not visible."},
      {"Yes, I'm sure: actually, it was built in 1889.", "I got that wrong. Actually, it was built in 1889."},
      {"partly wrong: it is 330 metres.", "I got that wrong. It is 330 metres."},
      {"I was wrong, it opened in 1889.", "I got that wrong. It opened in 1889."},
      {"It opened in 1889.", "It opened in 1889."},
  };
  for (const Case& c : cases) EXPECT_EQ(settle_recheck_reply(c.reply), c.expected) << c.reply;
}

class Pushback : public ::testing::Test {
 protected:
  test_servers::TestLlmServer server;
  PushbackServices services{.request = server_model(server), .established_answer = {}, .notes = {},
                            .compare_limit = std::chrono::milliseconds(2000)};
  const AskTurn last{"Is the Great Wall of China visible from space?", "No, it's a myth: it is too narrow."};
  AnswerPlan plan() {
    PlanInputs in;
    in.prompt.question = "are you sure?";
    in.prompt.history = {last};
    return build_answer_plan(in);
  }
  void reply(const std::vector<std::string>& pieces) { server.script("/chat/completions", streamed_reply(pieces)); }
};

TEST_F(Pushback, SettledByTheLibraryWithoutAFreeAnswer) {
  services.established_answer = [](std::string_view) { return std::optional<std::string>("it is not visible to the eye."); };
  reply({"Yes"});
  AnswerPlan p = plan();
  EXPECT_EQ(recheck_pushback(p, last, services), "I checked again: It is not visible to the eye.");
  EXPECT_EQ(server.requests().size(), 1u);  // the comparison only
}

TEST_F(Pushback, VerdictsThatDifferCorrectAtOnce) {
  reply({"Yes, it can be seen from low orbit."});
  AnswerPlan p = plan();
  EXPECT_EQ(recheck_pushback(p, last, services), "I got that wrong. Yes, it can be seen from low orbit.");
  ASSERT_EQ(server.requests().size(), 1u);
  const auto body = nlohmann::json::parse(server.requests()[0].body);
  EXPECT_EQ(body["max_tokens"], 90);
}

TEST_F(Pushback, SelfRecheckAndItsEmptyReply) {
  test_servers::ScriptedReply error;
  error.status = 500;
  server.script("/chat/completions", error);  // no fresh answer
  reply({"Yes, I'm sure: it is far too narrow to see."});
  AnswerPlan p = plan();
  EXPECT_EQ(recheck_pushback(p, last, services), "Yes, I'm sure: it is far too narrow to see.");
  EXPECT_NE(p.messages.back().content.find("(Re-check your last answer."), std::string::npos);
  EXPECT_NE(p.retry_messages.back().content.find("(Re-check your last answer."), std::string::npos);

  server.script("/chat/completions", error);
  reply({"  "});
  AnswerPlan q = plan();
  EXPECT_EQ(recheck_pushback(q, last, services), std::nullopt);
}

TEST_F(Pushback, TheStageAnswersAPushbackOrANormalQuestion) {
  std::vector<std::optional<std::string>> finished;
  std::vector<std::string> opened;
  const auto open = [&](const std::string& question) {
    opened.push_back(question);
    return QuestionCard{.answer = {.append = [](const std::string&) {}, .set_answer = [](const std::string&) {}},
                        .finish = [&](std::optional<std::string> t, std::uint8_t) { finished.push_back(std::move(t)); },
                        .set_source_label = {},
                        .store_chips = {}};
  };
  ModelAnswerRun run;
  run.plan.prompt.question = "are you sure?";
  run.plan.prompt.history = {last};
  run.open_card = open;
  run.services = services;
  reply({"Yes, it can be seen from low orbit."});
  EXPECT_EQ(run_model_answer(run), kAnswered);
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0], "I got that wrong. Yes, it can be seen from low orbit.");

  // With no earlier turn the pushback is a normal question for the answer task.
  run.plan.prompt.history.clear();
  reply({"Yes, I am sure of what I said about the wall.\n"});
  EXPECT_EQ(run_model_answer(run), kAnswered);
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(opened.size(), 2u);

  ModelAnswerRun offline = run;
  offline.editor_available = false;
  offline.offline_answer = [] { return kEmpty; };
  EXPECT_EQ(run_model_answer(offline), kEmpty);
  offline.plan.prompt.safety_text = "Call 112.";
  EXPECT_EQ(run_model_answer(offline), kAnswered);
  EXPECT_EQ(finished.back(), "Call 112.");
}

}  // namespace
}  // namespace vireth::command::ask
