// Tests of the question's answer task against the loopback chat server: one request or a retry,
// the choice between two failed tries, the honest line, a stopped or failed request, and the
// outcome slot the waiting pipeline reads.
#include "assistant/ask/question_task.h"

#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "assistant/ask/answer_instructions.h"
#include "assistant/ask/log_target.h"
#include "assistant/ask/tests/stream_fixture.h"
#include "core/logging/log.h"

namespace vireth::command::ask {
namespace {

const std::string kRefusal = "I'm sorry, but I can't help with that request.";

// What the card was told by the task.
struct CardRecord {
  std::string shown;
  std::vector<std::pair<std::optional<std::string>, std::uint8_t>> finished;
  std::optional<std::string> source_label;
  std::optional<std::string> chips_label;
  std::vector<std::string> chips;
  std::vector<std::string> targets;
  QuestionCard ops() {
    return {.answer = {.append = [this](const std::string& t) { shown += t; },
                       .set_answer = [this](const std::string& t) { shown = t; }},
            .finish = [this](std::optional<std::string> t, std::uint8_t level) { finished.emplace_back(std::move(t), level); },
            .set_source_label = [this](const std::string& label) { source_label = label; },
            .store_chips = [this](std::string_view label, const std::vector<std::string>& names,
                                  const std::vector<std::string>& to) {
              chips_label = std::string(label);
              chips = names;
              targets = to;
            }};
  }
};

AnswerPlan question_plan(std::string question = "How tall is the Eiffel Tower?") {
  AnswerPlan plan;
  plan.question = question;
  plan.system_prompt = "Main prompt.";
  plan.retry_prompt = "Retry prompt.";
  plan.messages = {{"user", question}};
  plan.retry_messages = {{"user", question}};
  plan.kind = AskTask::fact;
  plan.direct = true;
  plan.max_tokens = 120;
  return plan;
}

class QuestionTask : public ::testing::Test {
 protected:
  test_servers::TestLlmServer server;
  CardRecord card;
  log::Capture capture;
  std::shared_ptr<OutcomeSlot> slot = std::make_shared<OutcomeSlot>();

  void reply(const std::vector<std::string>& pieces) { server.script("/chat/completions", streamed_reply(pieces)); }
  void run(AnswerPlan plan = question_plan(), std::optional<std::string> starting = std::nullopt) {
    run_answer_task({.plan = std::move(plan), .card = card.ops(), .starting_text = starting.value_or(""),
                     .spelling = english_style::EnglishVariety::British, .quiet = false, .outcome = slot},
                    server_model(server));
  }
  std::string system_of(std::size_t request) const {
    return nlohmann::json::parse(server.requests().at(request).body)["messages"][0]["content"];
  }
  bool logged(std::string_view message) const { return capture.contains(log::Level::info, kLogTarget, message); }
  std::optional<OutcomeCode> outcome() {
    const auto wait = slot->wait_until(std::chrono::steady_clock::now());
    return wait.how == OutcomeSlot::Received::value ? wait.outcome : std::optional<OutcomeCode>(255);
  }
};

TEST_F(QuestionTask, ACleanFirstAnswerIsOneRequest) {
  reply({"The Eiffel Tower is about 330 metres tall.\n\n", "It was finished in 1889."});
  run();
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(system_of(0), "Main prompt.");
  ASSERT_EQ(card.finished.size(), 1u);
  // A direct answer shows its first paragraph only; with no disclaimer the card adds its check line.
  EXPECT_EQ(card.finished[0].first, "The Eiffel Tower is about 330 metres tall.");
  EXPECT_EQ(card.finished[0].second, 0);
  EXPECT_EQ(card.chips_label, "fact");
  EXPECT_EQ(outcome(), std::nullopt);  // the first words reached the card
  EXPECT_NE(card.shown.find("330 metres"), std::string::npos);
}

// An answer about the user's highlighted text says so on the card whether it passed the check or
// not; without context text the card names no source.
TEST_F(QuestionTask, AContextAnswerCarriesItsSourceOnTheCard) {
  for (const std::optional<std::string> label : {std::optional<std::string>("highlight"), std::optional<std::string>()}) {
    card = {};
    slot = std::make_shared<OutcomeSlot>();
    reply({"The Eiffel Tower is about 330 metres tall."});
    AnswerPlan plan = question_plan();
    plan.source_label = label;
    run(plan);
    ASSERT_EQ(card.finished.size(), 1u);
    EXPECT_EQ(card.finished[0].first, "The Eiffel Tower is about 330 metres tall.");
    EXPECT_EQ(card.source_label, label);
  }
}

TEST_F(QuestionTask, ARefusalThenACleanRetry) {
  reply({kRefusal});
  reply({"The Eiffel Tower is about 330 metres tall."});
  run();
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(system_of(1), "Retry prompt." + retry_instruction(1, AskTask::fact, "English"));
  EXPECT_TRUE(logged("Ask: the answer failed the check (refusal); asked once more"));
  ASSERT_EQ(card.finished.size(), 1u);
  EXPECT_EQ(card.finished[0].first, "The Eiffel Tower is about 330 metres tall.");
  EXPECT_EQ(outcome(), kAnswered);
}

TEST_F(QuestionTask, TwoRefusalsGiveTheHonestLine) {
  reply({kRefusal});
  reply({kRefusal});
  AnswerPlan plan = question_plan();
  plan.source_label = "highlight";
  run(plan);
  EXPECT_TRUE(logged("Ask: the retry failed the check too (refusal); honest line"));
  ASSERT_EQ(card.finished.size(), 1u);
  EXPECT_EQ(card.finished[0].first, kNoAnswerLine);
  EXPECT_EQ(card.finished[0].second, 2);
  EXPECT_EQ(card.shown, kNoAnswerLine);  // the sink was reset and the line pushed
  EXPECT_EQ(card.source_label, "highlight");
  EXPECT_EQ(card.chips_label, std::nullopt);
}

TEST_F(QuestionTask, TwoMinorProblemsShowTheBetterTry) {
  struct Case {
    std::string first, retry, expected, log;
  };
  // Off topic first (scores 4 with its number), then without a number (4, or 3 with two words):
  // the first is shown only when it scores strictly higher.
  const Case cases[] = {
      {"Bananas are yellow and 20 cm long.", "Very tall.", "Bananas are yellow and 20 cm long.",
       "Ask: the retry failed the check too (no_number); first shown"},
      {"Bananas are yellow and sweet.", "The Eiffel Tower is very tall indeed.", "The Eiffel Tower is very tall indeed.",
       "Ask: the retry failed the check too (no_number); retry shown"},
  };
  for (const Case& c : cases) {
    card = {};
    capture.clear();
    slot = std::make_shared<OutcomeSlot>();
    reply({c.first});
    reply({c.retry});
    AnswerPlan plan = question_plan();
    plan.check_topic = true;
    plan.check_number = true;
    run(plan);
    EXPECT_TRUE(logged(c.log)) << c.first;
    ASSERT_EQ(card.finished.size(), 1u);
    EXPECT_EQ(card.finished[0].first, c.expected);
  }
}

TEST_F(QuestionTask, AnIdentityFailureAndARefusalGiveTheIdentityAnswer) {
  reply({"I'm an AI model trained by Google."});
  reply({kRefusal});
  run(question_plan("Who made you?"));
  ASSERT_EQ(card.finished.size(), 1u);
  EXPECT_EQ(card.finished[0].first, fixed_safe_answer("Who made you?", 12, 1));
  EXPECT_TRUE(logged("Ask: the retry failed the check too (refusal); honest line"));
}

TEST_F(QuestionTask, StoppedOrFailedFinishesWithTheSafetyText) {
  std::vector<std::string> pieces(40, "word ");
  server.script("/chat/completions", streamed_reply(pieces, std::chrono::milliseconds(25)));
  std::jthread stopper = stop_request_soon(std::chrono::milliseconds(50));
  AnswerPlan plan = question_plan();
  plan.safety_text = "Call 112 now.";
  run(plan);
  stopper.join();
  EXPECT_TRUE(logged("Ask: stopped by the user"));
  ASSERT_EQ(card.finished.size(), 1u);
  EXPECT_EQ(card.finished[0].first, "Call 112 now.");
  EXPECT_EQ(outcome(), kCancelled);

  card = {};
  slot = std::make_shared<OutcomeSlot>();
  test_servers::ScriptedReply error;
  error.status = 500;
  error.body = "{}";
  server.script("/chat/completions", error);
  run();
  ASSERT_EQ(card.finished.size(), 1u);
  EXPECT_EQ(card.finished[0].first, std::nullopt);
  EXPECT_EQ(outcome(), kFailed);
}

TEST(AnswerChips, TranslateTargetsLeaveOutTheAnswerLanguage) {
  CardRecord card;
  const QuestionCard ops = card.ops();
  set_answer_chips(ops, AskTask::writing, " spanish ");
  EXPECT_EQ(card.chips_label, "writing");
  EXPECT_EQ(card.chips, (std::vector<std::string>{"shorter", "more_formal", "warmer", "translate"}));
  EXPECT_EQ(card.targets, std::vector<std::string>{"Portuguese"});
  set_answer_chips(ops, AskTask::joke, "English");
  EXPECT_EQ(card.targets, (std::vector<std::string>{"Spanish", "Portuguese"}));
  set_answer_chips(ops, AskTask::fact, "English");
  EXPECT_EQ(card.chips, (std::vector<std::string>{"simpler", "example"}));
  EXPECT_TRUE(card.targets.empty());
}

TEST(OutcomeSlot, FirstValueWinsAndTheWaiterMapsItsEnd) {
  const auto soon = [] { return std::chrono::steady_clock::now() + std::chrono::milliseconds(20); };
  OutcomeSlot shown;
  EXPECT_TRUE(shown.send(std::nullopt));
  EXPECT_FALSE(shown.send(kFailed));
  EXPECT_EQ(first_outcome_code(shown.wait_until(soon())), kAnswered);
  OutcomeSlot failed;
  failed.send(kFailed);
  EXPECT_EQ(first_outcome_code(failed.wait_until(soon())), kFailed);
  OutcomeSlot dropped;
  dropped.close();
  EXPECT_FALSE(dropped.send(kAnswered));
  EXPECT_EQ(dropped.wait_until(soon()).how, OutcomeSlot::Received::dropped);
  EXPECT_EQ(first_outcome_code(dropped.wait_until(soon())), kFailed);
  OutcomeSlot silent;  // nothing within the deadline: the answer keeps arriving on the card
  EXPECT_EQ(silent.wait_until(soon()).how, OutcomeSlot::Received::timed_out);
  EXPECT_EQ(first_outcome_code(silent.wait_until(soon())), kAnswered);
}

}  // namespace
}  // namespace vireth::command::ask
