// Tests of the compose answer task against the loopback chat server: the retry, the safe answer
// after two serious failures, the joke check and its re-ask, the told joke, a failed request and
// the pipeline's wait for the first outcome.
#include "assistant/ask/compose_task.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "assistant/ask/humour.h"
#include "assistant/ask/tests/humour_bank_fixture.h"
#include "assistant/ask/answer_instructions.h"
#include "assistant/ask/log_target.h"
#include "assistant/ask/tests/stream_fixture.h"
#include "core/logging/log.h"

namespace vireth::command::ask {
namespace {

const std::string kRefused = "I'm sorry, but I can't help with that request.";

class ComposeTask : public ::testing::Test {
 protected:
  TestApp test;
  test_servers::TestLlmServer server;
  log::Capture capture;
  std::string shown;
  std::vector<std::pair<std::optional<std::string>, std::uint8_t>> finished;
  std::vector<std::uint32_t> told;
  std::vector<HumourEntry> bank = {{7, "joke", {"any"}, {}, "Why did the scarecrow win an award? He was outstanding in his field."}};
  std::shared_ptr<OutcomeSlot> slot = std::make_shared<OutcomeSlot>();

  ComposeServices services(std::function<bool(std::string_view)> clean = nullptr) {
    return {.request = server_model(server),
            .clean_joke_reply = clean ? [clean](std::string_view a, const std::vector<std::string>&) { return clean(a); }
                                      : std::function<bool(std::string_view, const std::vector<std::string>&)>(),
            .humour_bank = bank,
            .mark_told = [this](std::uint32_t id) { told.push_back(id); }};
  }
  QuestionCard card() {
    return {.answer = {.append = [this](const std::string& t) { shown += t; }, .set_answer = [this](const std::string& t) { shown = t; }},
            .finish = [this](std::optional<std::string> t, std::uint8_t note) { finished.emplace_back(std::move(t), note); },
            .set_source_label = {},
            .store_chips = {}};
  }
  void reply(const std::vector<std::string>& pieces) { server.script("/chat/completions", streamed_reply(pieces)); }
  AnswerRequest request(AskTask kind, std::string question = "write a thank-you note to my neighbour") {
    AnswerRequest r;
    r.question = std::move(question);
    r.answer_prompt = "Base prompt.";
    r.messages = {{"user", r.question}};
    r.kind = kind;
    return r;
  }
  std::string system_of(std::size_t i) const {
    return nlohmann::json::parse(server.requests().at(i).body)["messages"][0]["content"];
  }
};

TEST_F(ComposeTask, CleanFirstAnswerAndARetry) {
  reply({"Thank you so much for watering my plants while I was away."});
  RecordingSink sink;
  EditorAnswer clean = answer_with_editor(test.app, request(AskTask::writing), sink, services());
  EXPECT_EQ(std::get<std::string>(clean.outcome), "Thank you so much for watering my plants while I was away.");
  EXPECT_FALSE(clean.retried);
  EXPECT_FALSE(clean.fallback);
  EXPECT_EQ(server.requests().size(), 1u);

  reply({kRefused});
  reply({"Dear Sam, thank you for the lovely flowers."});
  EditorAnswer retried = answer_with_editor(test.app, request(AskTask::writing), sink, services());
  EXPECT_EQ(std::get<std::string>(retried.outcome), "Dear Sam, thank you for the lovely flowers.");
  EXPECT_TRUE(retried.retried);
  EXPECT_EQ(system_of(2), strong_prompt("Base prompt.", AskTask::writing) + retry_instruction(1, AskTask::writing, "English"));
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "Ask: shape writing failed the check (refusal); asked once more"));
}

TEST_F(ComposeTask, TwoSeriousFailuresGiveTheSafeAnswer) {
  struct Case {
    std::string first, second;
    AskTask kind;
    std::string question;
    std::string expected;
  };
  const Case cases[] = {
      {"I'm an AI model trained by Google.", "It is the the the the the the the the the end.\n", AskTask::chat, "who are you",
       *fixed_safe_answer("who are you", 12, 3)},
      {kRefused, kRefused, AskTask::writing, "write a note", std::string(kNoAnswerLine)},
  };
  for (const Case& c : cases) {
    reply({c.first});
    reply({c.second});
    RecordingSink sink;
    EditorAnswer answer = answer_with_editor(test.app, request(c.kind, c.question), sink, services());
    EXPECT_EQ(std::get<std::string>(answer.outcome), c.expected) << c.first;
    EXPECT_TRUE(answer.retried);
    EXPECT_TRUE(answer.fallback);
  }
}

TEST_F(ComposeTask, JokeCheckReAsksThenTakesABankJoke) {
  AnswerRequest joke = request(AskTask::joke, "tell me a joke");
  joke.humour = HumourList{.recent = {"old joke"}, .joke_check = true, .label = "joke", .region = {}, .subject = {},
                           .examples = {}, .wants_examples = true};
  reply({"Why don't skeletons fight? They lack guts."});
  reply({"Another skeleton joke: they never fight."});
  RecordingSink sink;
  const auto no_skeletons = [](std::string_view a) { return a.find("skeleton") == std::string_view::npos; };
  vireth::command::ask::testing::fresh_humour_bank();
  EditorAnswer answer = answer_with_editor(test.app, joke, sink, services(no_skeletons));
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(system_of(1), strong_prompt("Base prompt.", AskTask::joke));  // the third request, without retry text
  vireth::command::ask::testing::fresh_humour_bank();  // the bank's first pick again
  EXPECT_EQ(std::get<std::string>(answer.outcome), *vireth::command::ask::joke_from_bank(test.app, {"joke", {}, {}}, true));
  EXPECT_TRUE(answer.fallback);
  EXPECT_TRUE(answer.retried);
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "Ask: shape joke failed the joke check"));
}

TEST_F(ComposeTask, ToldBankJoke) {
  const std::vector<HumourEntry> jokes = {{1, "joke", {"any"}, {}, "one two three four five six seven eight nine ten"},
                                          {2, "joke", {"any"}, {}, "a b c"}};
  EXPECT_EQ(told_bank_joke("one two three four five six seven x y z", jokes), 1u);  // 7 of 10
  EXPECT_EQ(told_bank_joke("one two three four five six x y z w", jokes), std::nullopt);  // 6 of 10
  EXPECT_EQ(told_bank_joke("a b c", jokes), std::nullopt);  // three words are too few
}

TEST_F(ComposeTask, TheTaskFinishesTheCardAndTheWaiterReports) {
  reply({"Thank you so much for watering my plants while I was away.\n"});
  ask_answer_task(test.app, request(AskTask::writing), card(), slot, services());
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].first, "Thank you so much for watering my plants while I was away.");
  EXPECT_EQ(finished[0].second, 2);
  EXPECT_EQ(wait_first_outcome(*slot, false, [] { FAIL() << "closed"; }), kAnswered);

  finished.clear();
  slot = std::make_shared<OutcomeSlot>();
  test_servers::ScriptedReply error;
  error.status = 500;
  server.script("/chat/completions", error);
  ask_answer_task(test.app, request(AskTask::writing), card(), slot, services());
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].first, "");  // nothing was shown: the card finishes empty
  int closed = 0;
  EXPECT_EQ(wait_first_outcome(*slot, false, [&] { ++closed; }), kFailed);
  EXPECT_EQ(closed, 1);

  OutcomeSlot silent;  // no outcome in time: answered, the card stays open
  EXPECT_EQ(wait_first_outcome(silent, false, [&] { ++closed; }, std::chrono::milliseconds(20)), kAnswered);
  EXPECT_EQ(closed, 1);
}

}  // namespace
}  // namespace vireth::command::ask
