// Tests of the meaning answer request and of the comparison of two answers over the loopback
// chat server.
#include "assistant/ask/answer_comparison.h"
#include "assistant/ask/answer_instructions.h"
#include "assistant/ask/meaning_answer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "assistant/ask/tests/stream_fixture.h"

namespace vireth::command::ask {
namespace {

TEST(MeaningRequest, SensesPartOfSpeechAndPrompt) {
  DictionaryMeaning entry{.phrase = "break a \u2018leg\u2019", .part_of_speech = "i",
                          .senses = {"one", "two", "three", "four", "five", "six"}, .examples = {"Break a leg tonight!"},
                          .source = MeaningSource::Idioms};
  const AnswerRequest request = build_meaning_request("  what does break a leg mean ", entry,
                                                      english_style::EnglishVariety::American, std::nullopt);
  ASSERT_EQ(request.messages.size(), 1u);
  EXPECT_EQ(request.messages[0].content,
            "Dictionary meaning of \u201cbreak a \u2018leg\u2019\u201d (idiom)\n\n1. one\n2. two\n3. three\n4. four\n"
            "\nQuestion: what does break a leg mean");
  EXPECT_NE(request.answer_prompt.find("use American spelling"), std::string::npos);
  EXPECT_TRUE(request.answer_prompt.ends_with(
      "No examples: Vireth adds the dictionary's own examples after your answer. No other sections.\nAnswer in English "
      "unless the user asked in another language."));
  EXPECT_EQ(request.retry_prompt, request.answer_prompt + "\n" + harmless_instruction(AskTask::fact));
  EXPECT_EQ(request.max_tokens, 700u);
  EXPECT_FALSE(request.kind);
  for (const char* code : {"", "ii", "x"}) {
    entry.part_of_speech = code;
    EXPECT_TRUE(build_meaning_request("q", entry, english_style::EnglishVariety::British, std::nullopt)
                    .messages[0]
                    .content.starts_with("Dictionary meaning of \u201cbreak a \u2018leg\u2019\u201d\n\n"))
        << code;
  }
}

TEST(AnswerComparison, RepliesReadAsAgreement) {
  struct Case {
    std::string_view reply;
    AnswerAgreement agreement;
  };
  const Case cases[] = {{"**Yes**, they agree", AnswerAgreement::Agree},
                        {"\"No.\"", AnswerAgreement::Disagree},
                        {"Nope", AnswerAgreement::Disagree},
                        {"Partly", AnswerAgreement::Unclear},
                        {"", AnswerAgreement::Unclear}};
  for (const Case& c : cases) EXPECT_EQ(agreement_of_reply(c.reply), c.agreement) << c.reply;
  EXPECT_EQ(remove_chars("**A** _b_ #c", '*', '_', '#'), "A b c");
}

TEST(AnswerComparison, AsksTheEditorWithinItsTimeLimit) {
  test_servers::TestLlmServer server;
  server.script("/chat/completions", streamed_reply({"Yes"}));
  EXPECT_EQ(compare_answers(server_model(server), " Is it a myth? ", "**No**, it is a myth.", "It is a myth."),
            AnswerAgreement::Agree);
  const auto body = nlohmann::json::parse(server.requests().at(0).body);
  EXPECT_EQ(body["max_tokens"], 3);
  EXPECT_EQ(body["messages"][1]["content"],
            "Question: Is it a myth?\nAnswer A: No, it is a myth.\nAnswer B: It is a myth.\nDo A and B agree? Answer yes "
            "or no.");
  test_servers::ScriptedReply slow = streamed_reply({" ", "Yes"});
  slow.delay_between = std::chrono::milliseconds(600);
  server.script("/chat/completions", slow);
  EXPECT_EQ(compare_answers(server_model(server), "q", "a", "b", std::chrono::milliseconds(200)), AnswerAgreement::Unclear);
  test_servers::ScriptedReply error;
  error.status = 500;
  server.script("/chat/completions", error);
  EXPECT_EQ(compare_answers(server_model(server), "q", "a", "b"), AnswerAgreement::Unclear);
}

}  // namespace
}  // namespace vireth::command::ask
