// Headless Ask over the loopback chat server: the stage that answers and its label, nothing on
// the card, the model's answer dressed with its chips, the identity gate after the stages, a
// failed request as an empty answer; reply options, dictionary meanings and words; a composed
// answer shaped for its kind; the knowledge pack's check; the replay of a recorded exchange; the self-tests' no-editor switch.
#include "assistant/ask/headless.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include "assistant/ask/answer_instructions.h"
#include "assistant/ask/log_target.h"
#include "assistant/ask/model_stages.h"
#include "assistant/ask/tests/stream_fixture.h"
#include "assistant/command/tests/command_fixture.h"
#include "assistant/command/tests/loopback_editor.h"
#include "assistant/knowledge/tables.h"
#include "core/logging/log.h"
#include "text/ask/reply_options.h"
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
  std::optional<HeadlessAnswer> ask(std::string_view question, const KnowledgePassages& knowledge = {}) {
    return ask_headless(services(), question, knowledge);
  }
  void reply(const std::vector<std::string>& pieces) { server.script("/chat/completions", streamed_reply(pieces)); }
  std::string sent_system(std::size_t i) {
    return nlohmann::json::parse(server.requests().at(i).body)["messages"][0]["content"].get<std::string>();
  }
  nlohmann::json sent(std::size_t i) { return nlohmann::json::parse(server.requests().at(i).body); }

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
      // A power too large for a number is said to be so, not called a division by zero.
      {"what is 9 to the power of 99999999", true, "evaluated", "**9 ^ 99999999 is too large to work out"},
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

TEST_F(Headless, AReplyOptionsRequestGivesTheNumberedOptions) {
  reply({"1. **Warm:** Thanks so much, Saturday works for me!\n", "2. Saturday is fine, see you then.\n",
         "3. \"Sorry, I can't make Saturday.\""});
  const auto got = ask("Give me some replies to my neighbour's invite for Saturday");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->label, "options");
  EXPECT_EQ(got->answer,
            "1. Thanks so much, Saturday works for me!\n\n2. Saturday is fine, see you then.\n\n"
            "3. Sorry, I can't make Saturday.");
  EXPECT_TRUE(got->chips.empty());
  ASSERT_EQ(server.requests().size(), 1u);
  const auto body = sent(0);
  EXPECT_EQ(body["max_tokens"], 400);
  ASSERT_EQ(body["messages"].size(), 2u);
  EXPECT_EQ(body["messages"][1]["content"],
            text::ask::quoted_reply_context("Give me some replies to my neighbour's invite for Saturday", std::nullopt, 3));
  EXPECT_FALSE(card_now()) << "a headless answer opened the card";

  // A failed request: the label with an empty answer.
  test_servers::ScriptedReply error;
  error.status = 500;
  server.script("/chat/completions", error);
  const auto failed = ask("Suggest a reply to this message");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->label, "options");
  EXPECT_EQ(failed->answer, "");
}

TEST_F(Headless, AWordTheDictionaryKnowsIsExplainedFromItsMeaningAndAnyOtherWordByTheTeacher) {
  const auto resources = std::filesystem::path(::testing::TempDir()) / "headless_meanings";
  std::filesystem::create_directories(resources / "knowledge");
  std::ofstream(resources / "knowledge" / "wordnet.tsv")
      << "serendipity\tn\tthe faculty of making fortunate discoveries by accident\n";
  knowledge::KnowledgeFolders folders;
  folders.resources = [resources]() -> std::optional<std::filesystem::path> { return resources; };
  knowledge::set_knowledge_folders(std::move(folders));
  struct Reset {
    ~Reset() { knowledge::set_knowledge_folders({}); }
  } reset;

  reply({"**It means finding something good by chance.**\n\n**In simple terms**\nA happy accident."});
  const auto known = ask("What does serendipity mean?");
  ASSERT_TRUE(known);
  EXPECT_EQ(known->label, "meaning");
  EXPECT_TRUE(known->answer.starts_with("**It means finding something good by chance.**")) << known->answer;
  EXPECT_TRUE(known->chips.empty());
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_NE(sent_system(0).find("You are given its dictionary meaning."), std::string::npos) << sent_system(0);
  const std::string message = sent(0)["messages"].back()["content"];
  EXPECT_TRUE(message.starts_with("Dictionary meaning of \u201cserendipity\u201d (noun)\n\n1. the faculty of making "
                                  "fortunate discoveries by accident\n"))
      << message;
  EXPECT_TRUE(message.ends_with("\nQuestion: What does serendipity mean?")) << message;

  reply({"**Glomp** is a playful word for a big, running hug."});
  const auto unknown = ask("What does glomp mean?");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->label, "word");
  EXPECT_TRUE(unknown->answer.starts_with("**Glomp** is a playful word")) << unknown->answer;
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "Ask: meaning not in the pack; the AI editor answers"));
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(sent_system(1).find("You are given its dictionary meaning."), std::string::npos);
}

TEST_F(Headless, AComposedAnswerIsShapedForItsKindWithItsNote) {
  ASSERT_TRUE(handle->store().update_settings([](settings::AppSettings& s) {
    s.english_style = settings::EnglishStyle::British;
    s.updates_first_name = settings::PrivateText("Ann");
    return true;
  }));
  stages.classify_kind = [](std::string_view) { return static_cast<AskTaskCode>(AskTask::writing); };
  reply({"Dear Sam,\n\nThank you for the colorful flowers you left on Sunday.\n\nBest wishes,\n[Your Name]"});
  const auto letter = ask("Write a thank-you note to my neighbour Sam for the flowers");
  ASSERT_TRUE(letter);
  EXPECT_EQ(letter->label, "writing");
  EXPECT_NE(letter->answer.find("colourful"), std::string::npos) << letter->answer;
  EXPECT_EQ(letter->answer.find("[Your Name]"), std::string::npos) << letter->answer;
  EXPECT_TRUE(letter->answer.ends_with("Ann")) << letter->answer;
  EXPECT_EQ(letter->chips, chip_names(text::shape::chips_for_answer_kind(AskTask::writing)));

  // A travel-rules question of an advice kind: the double-check note under the answer.
  stages.classify_kind = [](std::string_view) { return static_cast<AskTaskCode>(AskTask::advice); };
  reply({"You will need a passport valid for six months and an electronic travel authorisation."});
  const auto travel = ask("Do I need a visa to visit Kenya from the UK?");
  ASSERT_TRUE(travel);
  EXPECT_EQ(travel->label, "advice");
  EXPECT_FALSE(travel->fallback);
  EXPECT_TRUE(travel->answer.ends_with("authorisation.\n\n_Worth a quick double-check._")) << travel->answer;
}

TEST_F(Headless, AKnowledgePackOverrulesADeclineButNotALocalAnswer) {
  int asked = 0;
  const KnowledgePassages pack = [&asked](std::string_view) {
    ++asked;
    answer_card::PassageSet set;
    set.passages.push_back({"Eiffel Tower",
                            "The Eiffel Tower is a lattice tower in Paris. It was completed in 1889.", 0.9});
    set.date = "2024-05-01";
    return std::optional<answer_card::PassageSet>(set);
  };
  stages.classify_kind = [](std::string_view) { return kTaskFact; };
  for (int i = 0; i < 2; ++i) reply({"I'm sorry, I can't help with that."});
  const auto declined = ask("When was the Eiffel Tower completed?", pack);
  ASSERT_TRUE(declined);
  EXPECT_EQ(declined->label, "knowledge:fact");
  // The passage's own sentence in place of the honest line, dated by the pack.
  EXPECT_NE(declined->answer, kNoAnswerLine);
  EXPECT_TRUE(declined->answer.ends_with("was completed in 1889.\n\nUpdated 1 May 2024.")) << declined->answer;
  EXPECT_TRUE(capture.contains(log::Level::info, "vireth_app_lib::answer_card",
                               "Answer card: a decline beside a strong passage; the passage answers"));
  // An answer the passages bear out stays, dated by the pack and with no double-check line.
  reply({"The Eiffel Tower was completed in 1889."});
  const auto kept = ask("When was the Eiffel Tower completed?", pack);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->label, "knowledge:fact");
  EXPECT_EQ(kept->answer, "The Eiffel Tower was completed in 1889.\n\nUpdated 1 May 2024.");
  EXPECT_EQ(asked, 2);

  const auto local = ask("2 + 3 \u00d7 4", pack);
  ASSERT_TRUE(local);
  EXPECT_EQ(local->label, "evaluated");
  EXPECT_EQ(asked, 2) << "a local answer is not checked against a pack";
}

TEST_F(Headless, AReplayAsksTwiceBesideTheEstablishedAnswer) {
  const ReplayInput replay{{{"Who built it?", "Gustave Eiffel's company.", 1}}, "How tall is the Eiffel Tower?", std::nullopt};
  editor_error = std::uint8_t{1};
  const auto none = replay_ask_exchange(services(), replay);
  ASSERT_FALSE(none);
  EXPECT_EQ(command_outcome_name(none.error()), "editor_not_set_up");
  EXPECT_TRUE(server.requests().empty());

  editor_error.reset();
  stages.classify_kind = [](std::string_view) { return kTaskFact; };
  reply({"About 330 metres."});
  reply({"The tower is 330 metres tall."});
  reply({"The Eiffel Tower is about 330 metres tall."});
  const auto got = replay_ask_exchange(services(), replay);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->first, "About 330 metres.");
  EXPECT_EQ(got->retried, "The tower is 330 metres tall.");
  EXPECT_EQ(got->now.label, "fact");
  EXPECT_TRUE(got->now.answer.starts_with("The Eiffel Tower is about 330 metres tall.")) << got->now.answer;
  ASSERT_EQ(server.requests().size(), 3u);
  // The retry is the first request with the plain-words line after its question.
  const auto first = sent(0)["messages"], second = sent(1)["messages"];
  ASSERT_EQ(first.size(), second.size());
  EXPECT_EQ(sent_system(1), sent_system(0));
  const std::string asked = first.back()["content"], retried = second.back()["content"];
  EXPECT_EQ(retried, asked + "\nAnswer exactly the question asked, directly, in plain words. Never mention a text, a "
                             "passage or anything you were given.");
  EXPECT_NE(first.dump().find("Gustave Eiffel's company."), std::string::npos) << "the earlier turn is in the request";
}

TEST_F(Headless, AReplayedFollowUpKeepsThePreviousKind) {
  // "another one" names no kind of its own: after a joke it asks for one more joke.
  const auto system_for = [&](std::optional<AskTask> previous) {
    const std::size_t before = server.requests().size();
    EXPECT_TRUE(replay_ask_exchange(services(), ReplayInput{{}, "another one", previous}));
    return sent_system(before);
  };
  const std::string none = system_for(std::nullopt), joke = system_for(AskTask::joke);
  EXPECT_NE(joke, none);
  EXPECT_EQ(system_for(AskTask::joke), joke);
}

TEST_F(Headless, WithTheSelfTestsNoEditorSwitchNothingIsAsked) {
  ::setenv("VIRETH_SELFTEST_NO_EDITOR", "", 1);
  auto in_selftest = services();
  in_selftest.self_test = true;
  const auto replayed = replay_ask_exchange(in_selftest, ReplayInput{{}, "How tall is it?", std::nullopt});
  const auto headless = ask_headless(in_selftest, "Can you order me a pizza?");
  const std::size_t asked_in_selftest = server.requests().size();
  const auto plain = ask("Can you order me a pizza?");
  ::unsetenv("VIRETH_SELFTEST_NO_EDITOR");
  ASSERT_FALSE(replayed);
  EXPECT_EQ(command_outcome_name(replayed.error()), "editor_too_slow");
  ASSERT_TRUE(headless);
  EXPECT_EQ(headless->label, "no_editor");
  EXPECT_EQ(headless->answer, kOfflineRefusal);
  EXPECT_EQ(asked_in_selftest, 0u);
  ASSERT_TRUE(plain);
  EXPECT_NE(plain->label, "no_editor") << "outside a self-test the switch is not read";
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
