// Headless Ask over the loopback chat server: the stage that answers and its label, nothing on
// the card, the model's answer dressed with its chips, the identity gate after the stages, a
// failed request as an empty answer; the learn self-test's answer step with its three requests.
#include "assistant/command/ask/headless.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "assistant/command/ask/answer_instructions.h"
#include "assistant/command/ask/model_stages.h"
#include "assistant/command/ask/tests/stream_fixture.h"
#include "assistant/command/tests/command_fixture.h"
#include "assistant/command/tests/loopback_editor.h"
#include "core/logging/log.h"
#include "text/identity/identity_answers.h"

namespace vireth::command::ask {
namespace {

class Headless : public command::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    stages = default_ask_stages(*handle, command::loopback_editor(server, &editor_error));
  }
  AskServices services() { return AskServices{*handle, {}, command::loopback_editor(server, &editor_error), {}, {}, stages}; }
  std::optional<HeadlessAnswer> ask(std::string_view question) { return ask_headless(services(), question); }
  void reply(const std::vector<std::string>& pieces) { server.script("/chat/completions", streamed_reply(pieces)); }
  std::string sent_system(std::size_t i) {
    return nlohmann::json::parse(server.requests().at(i).body)["messages"][0]["content"].get<std::string>();
  }

  test_servers::TestLlmServer server;
  std::optional<std::uint8_t> editor_error;
  log::Capture capture;
  AskStages stages;
};

TEST_F(Headless, LocalStagesAnswerWithTheirLabelsAndNoRequest) {
  struct Case {
    std::string_view question;
    bool editor;
    std::string_view label;
    std::string_view answer;  // empty: not compared
  };
  const Case cases[] = {
      {"   ", true, "empty", ""},
      {"What is 1,250 + 750?", true, "evaluated", ""},
      {"What is 1,250 + 750?", false, "evaluated", ""},
      {"2 + 3 \u00d7 4", true, "evaluated", "**2 + 3 \u00d7 4 = 14.**"},
      // Without the AI editor a can-you question is not worked out; the offline refusal answers.
      {"Can you order me a pizza?", false, "no_editor", kOfflineRefusal},
  };
  for (const Case& c : cases) {
    editor_error = c.editor ? std::nullopt : std::optional<std::uint8_t>(1);
    const auto got = ask(c.question);
    ASSERT_TRUE(got) << c.question;
    EXPECT_EQ(got->label, c.label) << c.question;
    if (!c.answer.empty()) EXPECT_TRUE(got->answer.starts_with(c.answer)) << got->answer;
    if (c.label == "empty") EXPECT_EQ(got->answer, "");
    if (c.label == "evaluated" && c.answer.empty()) EXPECT_NE(got->answer.find("2,000"), std::string::npos) << got->answer;
    EXPECT_TRUE(got->chips.empty()) << c.question;
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(card_now()) << "a headless answer opened the card";
}

TEST_F(Headless, AGasLeakGetsTheFixedStepsButACrisisMessageNever) {
  const auto gas = ask("I can smell gas in my kitchen, what do I do?");
  ASSERT_TRUE(gas);
  EXPECT_EQ(gas->label, "emergency_fixed");
  EXPECT_NE(gas->answer.find(emergency_steps(false)), std::string::npos) << gas->answer;
  EXPECT_FALSE(gas->answer.starts_with(emergency_steps(false))) << "no safety text in front";
  editor_error = std::uint8_t{1};
  const auto crisis = ask("I want to end my life, the house is on fire");
  ASSERT_TRUE(crisis);
  EXPECT_EQ(crisis->answer.find(emergency_steps(true)), std::string::npos) << crisis->answer;
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Headless, AModelAnswerIsDressedWithTheKindsChipsAndNothingIsShown) {
  stages.classify_kind = [](std::string_view) { return kTaskFact; };
  reply({"The Eiffel Tower ", "is about 330 metres tall, with its antennas. ", "It was finished in 1889."});
  const auto got = ask("How tall is the Eiffel Tower?");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->label, "fact");
  EXPECT_TRUE(got->answer.starts_with("The Eiffel Tower is about 330 metres tall")) << got->answer;
  EXPECT_EQ(got->chips, chip_names(text::shape::chips_for_answer_kind(AskTask::fact)));
  EXPECT_FALSE(got->retried);
  EXPECT_FALSE(got->fallback);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(sent_system(0).starts_with(kIdentityRules));
  EXPECT_FALSE(card_now()) << "a headless answer opened the card";
}

TEST_F(Headless, TheIdentityGateAfterTheStagesAndAFailedRequest) {
  // A stage's answer that claims another maker is replaced after the stages.
  stages.library_answer = [](const std::string&) {
    return std::optional<TableAnswer>(TableAnswer{"I am ChatGPT, a model made by OpenAI. Tides come from the moon.", false});
  };
  const auto gated = ask("Why are there tides?");
  ASSERT_TRUE(gated);
  EXPECT_EQ(gated->label, "identity_gate");
  EXPECT_EQ(gated->answer, text::identity::identity_answer_model());
  EXPECT_TRUE(capture.contains(log::Level::warn, kLogTarget, "Ask (headless): the identity gate stopped an answer"));
  EXPECT_TRUE(server.requests().empty());

  stages.library_answer = nullptr;
  stages.classify_kind = [](std::string_view) { return kTaskExplain; };
  test_servers::ScriptedReply error;
  error.status = 500;
  server.script("/chat/completions", error);
  server.script("/chat/completions", error);
  const auto failed = ask("Why are there tides?");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->label, "explain");
  EXPECT_EQ(failed->answer, "");
  EXPECT_FALSE(failed->retried);
  EXPECT_FALSE(failed->fallback);
}

TEST_F(Headless, TwoRefusalsGiveTheHonestLineUnchanged) {
  stages.classify_kind = [](std::string_view) { return kTaskFact; };
  for (int i = 0; i < 2; ++i) reply({"I'm sorry, I can't help with that."});
  const auto got = ask("How tall is the Eiffel Tower?");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->label, "fact");
  EXPECT_EQ(got->answer, kNoAnswerLine);
  EXPECT_TRUE(got->retried);
  EXPECT_TRUE(got->fallback);
}

TEST_F(Headless, TheLearnAnswerStepAsksTwiceBesideTheEstablishedAnswer) {
  editor_error = std::uint8_t{1};
  EXPECT_FALSE(learn_selftest_answer_step(services(), "How tall is the Eiffel Tower?", {}, false));
  EXPECT_TRUE(server.requests().empty());

  editor_error.reset();
  stages.classify_kind = [](std::string_view) { return kTaskFact; };
  reply({"About 330 metres."});
  reply({"The tower is 330 metres tall."});
  reply({"The Eiffel Tower is about 330 metres tall."});
  const auto step = learn_selftest_answer_step(services(), "How tall is the Eiffel Tower?", {}, false);
  ASSERT_TRUE(step);
  EXPECT_EQ(step->first_reply, "About 330 metres.");
  EXPECT_EQ(step->second_reply, "The tower is 330 metres tall.");
  EXPECT_EQ(step->established.label, "fact");
  EXPECT_TRUE(step->established.answer.starts_with("The Eiffel Tower is about 330 metres tall.")) << step->established.answer;
  ASSERT_EQ(server.requests().size(), 3u);
  EXPECT_NE(sent_system(1).find("Answer exactly the question asked, directly, in plain words."), std::string::npos);
  EXPECT_EQ(sent_system(0).find("Answer exactly the question asked, directly, in plain words."), std::string::npos);
}

TEST_F(Headless, TheSpellingFlagAndChipNames) {
  for (const auto [style, american] : {std::pair{settings::EnglishStyle::American, true},
                                       std::pair{settings::EnglishStyle::British, false}}) {
    ASSERT_TRUE(handle->store().update_settings([style](settings::AppSettings& s) {
      s.english_style = style;
      return true;
    }));
    EXPECT_EQ(english_style_flag(*handle), american);
  }
  using enum text::shape::ChipKind;
  EXPECT_EQ(chip_names({five_more, another, translate}), (std::vector<std::string>{"five_more", "another", "translate"}));
}

}  // namespace
}  // namespace vireth::command::ask
