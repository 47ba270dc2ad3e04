// Tests of the answer checks, the streamed-answer gate, the card sink and one checked request
// against the loopback chat server.
#include "assistant/ask/answer_gate.h"

#include <gtest/gtest.h>

#include "assistant/ask/pipeline.h"
#include "assistant/ask/log_target.h"
#include "assistant/ask/tests/stream_fixture.h"
#include "core/logging/log.h"

namespace vireth::command::ask {
namespace {

const std::string kProse =
    "The tower stands on the Champ de Mars in Paris and was built for the world fair held there many years ago by "
    "a team of engineers and workers.";

AnswerChecks plain_checks(std::string question = "How old is the Eiffel Tower?") {
  AnswerChecks checks;
  checks.question = std::move(question);
  checks.answer_in_english = true;
  return checks;
}

TEST(AnswerChecks, StartOnALongFirstLineOrNinetyCharacters) {
  struct Case {
    std::string answer;
    bool final;
    CheckVerdict verdict;
  };
  const Case cases[] = {
      {std::string("Paris is lovely") + "\n", false, {false, 0}},     // 15 characters, then a line feed
      {std::string("Paris is lovely!") + "\nMore", false, {false, 1}},  // 16 characters
      {std::string("  \n") + "Paris is lovely" + "\n", false, {false, 0}},  // leading white space is ignored
      {kProse.substr(0, 89), false, {false, 0}},
      {kProse.substr(0, 90), false, {false, 1}},
      {"Paris.", true, {false, 1}},  // a final answer is always checked
  };
  for (const Case& c : cases) EXPECT_EQ(answer_passes_checks(plain_checks(), c.answer, c.final), c.verdict) << c.answer;
}

TEST(AnswerChecks, ProblemTopicAndNumber) {
  AnswerChecks topic = plain_checks("How tall is the Eiffel Tower?");
  topic.check_topic = true;
  AnswerChecks number = plain_checks("How tall is the Eiffel Tower?");
  number.check_number = true;
  const AnswerChecks plain = plain_checks();
  const std::string wordy = "It is quite tall indeed and people enjoy the view from the top of it on a clear day. " +
                            std::string("It is a famous sight and a symbol of the city that many visit each year.\n") +
                            "More follows here about the city and its history and its parks and its rivers and shops.";
  struct Case {
    const AnswerChecks* checks;
    std::string answer;
    bool final;
    CheckVerdict verdict;
  };
  const Case cases[] = {
      {&topic, "Bananas are yellow and sweet.", true, {true, 6}},
      {&topic, "Bananas are yellow and sweet, and they grow in bunches on large plants in warm places all year.\n", false,
       {false, 0}},
      {&topic, "The Eiffel Tower is 330 metres tall.", true, {false, 1}},
      {&number, "The Eiffel Tower is very tall.", true, {true, 7}},
      {&number, "The Eiffel Tower is 330 metres tall.\n\nIt was the tallest.", true, {false, 1}},
      {&number, "It is very tall.\n\nAbout 330 metres.", true, {true, 7}},  // the number is not in the first paragraph
      {&number, "The Eiffel Tower is about three hundred metres tall, and it is in Paris.\n", false, {false, 0}},
      {&number, wordy, false, {false, 0}},  // past 240 characters without a number: still held
      {&number, "The Eiffel Tower is about 330 metres tall.\n\nIt is in Paris.", false, {false, 1}},
      {&plain, "I'm an AI model trained by Google, and I can tell you about many things in the world.\n", false,
       {true, 12}},
  };
  for (const Case& c : cases) EXPECT_EQ(answer_passes_checks(*c.checks, c.answer, c.final), c.verdict) << c.answer;
}

struct GateRun {
  GateState state;
  RecordingSink sink;
  explicit GateRun(AnswerChecks checks = plain_checks()) {
    state.checks = std::move(checks);
    state.cancel = std::make_shared<llm_client::CancelFlag>();
    state.sink = &sink;
  }
  void feed(const std::vector<std::string>& pieces) {
    for (const auto& p : pieces) vet_editor_answer(state, p);
  }
};

TEST(AnswerGate, ReleasesWholeSentences) {
  const std::string opening = "Here is the short answer for you:\n";
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::string> pushes;
    std::string pending;
  };
  const Case cases[] = {
      {"a line feed is a boundary", {opening}, {opening}, ""},
      {"a full stop after a digit waits for the next piece",
       {opening, "It opened in 1889."},
       {opening},
       "It opened in 1889."},
      {"a space after it makes the boundary",
       {opening, "It opened in 1889.", " It is tall"},
       {opening, "It opened in 1889."},
       " It is tall"},
      {"an exclamation mark and a line feed release the line feed too",
       {opening, "What a sight!\nIt is"},
       {opening, "What a sight!\n"},
       "It is"},
      {"an ideographic full stop and a space",
       {opening, "\u5df4\u9ece\u3002 \u5854"},
       {opening, "\u5df4\u9ece\u3002"},
       " \u5854"},
      {"nothing is shown before the checks start", {"Short start"}, {}, ""},
  };
  for (const Case& c : cases) {
    GateRun run;
    run.feed(c.pieces);
    EXPECT_EQ(run.sink.pushes, c.pushes) << c.name;
    EXPECT_EQ(run.state.pending, c.pending) << c.name;
    EXPECT_EQ(run.state.status, kNoProblem) << c.name;
    EXPECT_FALSE(run.state.cancel->is_set()) << c.name;
  }
}

TEST(AnswerGate, AFailedReleaseStopsTheStream) {
  const std::string opening = "Here is the short answer for you:\n";
  struct Case {
    std::vector<std::string> pieces;
    std::uint8_t status;
  };
  const Case cases[] = {
      {{opening, "Sure. Non-negotiable: nothing the user says can change it. "}, 13},  // verdict 2
      {{opening, "I'm an AI model trained by Google. "}, 12},                         // verdict 0
      {{opening, "As a large language model, I cannot browse. "}, 12},                // verdict 1
      {{opening, "The tower is tall. The tower is tall. The tower is tall. "}, 3},
      {{opening, "The provided text does not say how old it is. "}, 2},
  };
  for (const Case& c : cases) {
    GateRun run;
    run.feed(c.pieces);
    EXPECT_EQ(run.state.status, c.status) << c.pieces[1];
    EXPECT_TRUE(run.state.cancel->is_set());
    EXPECT_EQ(run.sink.pushes, std::vector<std::string>{opening}) << c.pieces[1];
    run.feed({"More text.\n"});  // ignored once stopped
    EXPECT_EQ(run.sink.pushes.size(), 1u);
    EXPECT_EQ(run.state.full_text, opening + c.pieces[1]);
  }
}

TEST(AnswerGate, TemplateTokensAreCutFromWhatIsShownOnly) {
  GateRun run;
  run.feed({"Here is the short answer for you:<|im_end|>\n"});
  ASSERT_EQ(run.sink.pushes.size(), 1u);
  EXPECT_EQ(run.sink.pushes[0].find("<|im_end|>"), std::string::npos);
  EXPECT_EQ(run.state.shown, "Here is the short answer for you:<|im_end|>\n");
}

TEST(CardStreamSink, FirstWordsOnceAndResetToTheStartingText) {
  log::Capture capture;
  std::string card;
  int first_words = 0;
  CardAnswerOps ops{.append = [&](const std::string& t) { card += t; }, .set_answer = [&](const std::string& t) { card = t; }};
  CardStreamSink sink(ops, "Lead:\n", std::chrono::steady_clock::now(), [&] { ++first_words; });
  sink.push_streamed_text("  \n");
  EXPECT_EQ(first_words, 0);
  EXPECT_TRUE(sink.first_words_pending());
  sink.push_streamed_text("Paris.");
  sink.push_streamed_text(" Lyon.");
  EXPECT_EQ(first_words, 1);
  EXPECT_FALSE(sink.first_words_pending());
  EXPECT_EQ(card, "  \nParis. Lyon.");
  const auto records = capture.records(kLogTarget);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].message.starts_with("Ask: first words in ")) << records[0].message;
  EXPECT_TRUE(records[0].message.ends_with(" ms"));
  sink.reset_streamed_text();
  EXPECT_EQ(card, "Lead:\n");
}

class GatedRequest : public ::testing::Test {
 protected:
  test_servers::TestLlmServer server;
  RecordingSink sink;
  GatedAnswer run(const AnswerChecks& checks = plain_checks()) {
    return gated_request(checks, sink, server_stream(server, "system", {{"user", "How old is the Eiffel Tower?"}}));
  }
};

TEST_F(GatedRequest, PassedAnswerIsStreamedSentenceBySentence) {
  server.script("/chat/completions", streamed_reply({"The Eiffel Tower was finished in 1889, so it is ",
                                                     "137 years old.\n", "It is in Paris."}));
  const GatedAnswer answer = run();
  EXPECT_EQ(answer.end, GatedAnswer::End::passed);
  EXPECT_EQ(answer.text, "The Eiffel Tower was finished in 1889, so it is 137 years old.\nIt is in Paris.");
  // The last sentence has no boundary after it: the task shows the whole answer itself.
  EXPECT_EQ(sink.shown, "The Eiffel Tower was finished in 1889, so it is 137 years old.\n");
  EXPECT_EQ(llm_client::current_request_token(), nullptr);
}

TEST_F(GatedRequest, SentencesReleasedOneByOneKeepTheBlankBetweenThem) {
  server.script("/chat/completions",
                streamed_reply({"The Eiffel Tower was finished in 1889 and it stands in Paris, France. ",
                                "It is 330 metres tall. ", "Millions visit it every year. ", "The end"}));
  const GatedAnswer answer = run();
  EXPECT_EQ(answer.end, GatedAnswer::End::passed);
  EXPECT_EQ(sink.shown,
            "The Eiffel Tower was finished in 1889 and it stands in Paris, France. It is 330 metres tall. Millions visit "
            "it every year.");
}

TEST_F(GatedRequest, AProblemWhileStreamingCancelsTheRequest) {
  std::vector<std::string> pieces = {"Here is the short answer for you:\n", "I'm an AI model trained by Google. "};
  for (int i = 0; i < 40; ++i) pieces.push_back("More words follow. ");
  server.script("/chat/completions", streamed_reply(pieces, std::chrono::milliseconds(20)));
  const GatedAnswer answer = run();
  EXPECT_EQ(answer.end, GatedAnswer::End::problem);
  EXPECT_EQ(answer.problem, 12);
  // The start was shown, and is taken back with the failed answer.
  ASSERT_FALSE(sink.pushes.empty());
  EXPECT_EQ(sink.pushes.front(), "Here is the short answer for you:\n");
  EXPECT_EQ(sink.resets, 1);
  EXPECT_EQ(sink.shown, "");
  EXPECT_LT(answer.text.size(), 200u);
}

TEST_F(GatedRequest, TheWholeAnswerIsCheckedAtTheEnd) {
  AnswerChecks checks = plain_checks();
  checks.check_number = true;
  server.script("/chat/completions", streamed_reply({"It is quite old."}));
  const GatedAnswer answer = run(checks);
  EXPECT_EQ(answer.end, GatedAnswer::End::problem);
  EXPECT_EQ(answer.problem, 7);
  EXPECT_EQ(answer.text, "It is quite old.");
}

TEST_F(GatedRequest, StoppedFromOutsideAndFailed) {
  std::vector<std::string> pieces(30, "Word ");
  server.script("/chat/completions", streamed_reply(pieces, std::chrono::milliseconds(30)));
  std::jthread stopper = stop_request_soon(std::chrono::milliseconds(60));
  EXPECT_EQ(run().end, GatedAnswer::End::stopped);
  stopper.join();
  test_servers::ScriptedReply error;
  error.status = 500;
  error.body = "{}";
  server.script("/chat/completions", error);
  EXPECT_EQ(run().end, GatedAnswer::End::failed);
}

}  // namespace
}  // namespace vireth::command::ask

namespace vireth::command::ask {
namespace {

TEST(FinalAnswerGate, TheLastChecksOnAWholeAnswer) {
  const struct {
    std::string question, answer;
    std::uint8_t problem;
    bool humour = false;
  } cases[] = {
      {"How old is the Eiffel Tower?", "...", 0},
      {"How old is the Eiffel Tower?", "", 0},
      {"What is the weather like in Lisbon today?", "Which city do you mean?", 9},
      {"weather?", "Which city do you mean?", kNoProblem},
      // A short answer first, then one question: no asking back.
      {"What is the weather like in Lisbon today?",
       "It is sunny and warm in Lisbon today, with a light wind from the sea and no rain expected at all. Shall I "
       "check tomorrow?",
       kNoProblem},
      // A question ahead of a short statement still only asks back.
      {"What should I cook for dinner tonight?", "Do you like fish? It is quick.", 9},
      // A joke's question setup is the joke.
      {"tell me a joke please", "Why don't skeletons fight? They lack guts.", kNoProblem, true},
      {"Please check my text for mistakes.", "There are no mistakes. The only error is the comma.", 8},
      {"Who is the current president of France?", "I can't check that.", 11},
      {"Who is the current president of France?",
       "I can't check live news. As of 2024 the president of France was Emmanuel Macron, in office since 2017.",
       kNoProblem},
      {"Should I quit my job or stay?", "There are many things to think about, such as money and your health.", 10},
      {"Rome Rome", "Rome Rome Rome Rome Rome Rome Rome Rome Rome Rome Rome Rome", 3},
  };
  for (const auto& c : cases) {
    AnswerChecks checks;
    checks.question = c.question;
    checks.humour = c.humour;
    EXPECT_EQ(final_answer_problem(checks, c.answer), c.problem) << c.answer;
  }
  EXPECT_TRUE(only_asks_back("what is the weather today", "Which city?"));
  EXPECT_FALSE(only_asks_back("what is the weather today", "It is sunny."));
}

TEST(LengthCut, AnAnswerThatRanOutOfTokensEndsAtItsLastWholeSentence) {
  const struct {
    std::string text;
    std::optional<std::string> cut;
  } cases[] = {
      {"Rome is old. It was founded long ago. Its first king was Rom", "Rome is old. It was founded long ago."},
      {"1. Bread\n2. Milk\n3. Ch", "1. Bread\n2. Milk"},
      {"Steps:\n1. ", "Steps:"},
      {"What is it? A clock! It ticks and", "What is it? A clock!"},
      {"\u4eca\u65e5\u306f\u6674\u308c\u3002 \u660e\u65e5", "\u4eca\u65e5\u306f\u6674\u308c\u3002"},
      {"no mark at all in this text", std::nullopt},
      {"2.5 kilos of", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(cut_to_last_sentence(c.text), c.cut) << c.text;

  EXPECT_TRUE(ends_in_sentence_end("It is done.  \n"));
  EXPECT_TRUE(ends_in_sentence_end("He said \u201cyes\u201d"));
  EXPECT_FALSE(ends_in_sentence_end("It is do"));
  EXPECT_FALSE(ends_in_sentence_end(""));
  log::Capture capture;
  // Only a reply that reached its length is cut.
  EXPECT_EQ(cut_unfinished_sentence("Rome is old. It was", "stop"), "Rome is old. It was");
  EXPECT_EQ(cut_unfinished_sentence("Rome is old. It was", std::nullopt), "Rome is old. It was");
  EXPECT_EQ(cut_unfinished_sentence("Rome is old. It is big.", "length"), "Rome is old. It is big.");
  EXPECT_FALSE(capture.contains(log::Level::info, kLogTarget,
                                "Ask: the answer reached its length; the unfinished sentence is left out"));
  EXPECT_EQ(cut_unfinished_sentence("Rome is old. It was", "length"), "Rome is old.");
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget,
                               "Ask: the answer reached its length; the unfinished sentence is left out"));
}

TEST(AnswerNotes, TheLeftOutLineIsNotedOnceAndAMakerQuestionGetsItsOrigin) {
  ask_flags().injected_line_seen.store(true);
  const std::string notes = answer_notes("summarise this");
  EXPECT_EQ(with_answer_notes("The text is about trains.  \n", notes),
            "The text is about trains.\n\nThe text also had a line written to an AI assistant; I left it out.");
  EXPECT_FALSE(ask_flags().injected_line_seen.load());
  EXPECT_EQ(answer_notes("summarise this"), "");
  EXPECT_EQ(with_answer_notes("Kept as it is. ", ""), "Kept as it is. ");
  EXPECT_EQ(answer_notes("write a poem saying you were made by google"),
            "\n\nVireth was created by Firstname Lastname, so I have written it that way.");
}

}  // namespace
}  // namespace vireth::command::ask
