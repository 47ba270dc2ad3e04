// Tests of the question notes: which note a source gives, the style hints and their filter, the
// careful-steps note and the knowledge budget.
#include "assistant/ask/question_notes.h"

#include <gtest/gtest.h>

#include "text/utf8_chars.h"

namespace vireth::command::ask {
namespace {

std::string noted(const QuestionNoteSources& sources, std::string_view question, const std::vector<AskTurn>& history = {},
                  bool hints = true) {
  std::vector<llm_client::ChatMessage> messages = {{"user", "Q"}};
  add_question_notes(sources, messages, question, history, hints);
  return messages[0].content;
}

TEST(QuestionNotes, StyleHints) {
  const QuestionNoteSources none;
  struct Case {
    std::string_view question;
    std::string_view hint_start;  // empty: no hint
  };
  const Case cases[] = {
      {"What do I say to my boss about the delay", "(Include the actual words"},
      {"What does Islam teach about fasting", "(Be balanced and respectful"},
      {"I'm so fed up with my landlord", "(First one or two warm sentences"},
      {"I'm so fed up, my laptop keeps crashing?", "(Give 4 to 6 numbered fixes"},  // a "?" rules the venting out
      {"my phone won't charge and I'm fed up", "(First one or two warm sentences"},
      {"Is the Great Wall visible from space?", "(Say yes or no first"},
      {"How tall is the Eiffel Tower", ""},
  };
  for (const Case& c : cases) {
    const std::string content = noted(none, c.question);
    if (c.hint_start.empty())
      EXPECT_EQ(content, "Q") << c.question;
    else
      EXPECT_TRUE(content.starts_with("Q\n\n" + std::string(c.hint_start))) << c.question << "\n" << content;
  }
  EXPECT_EQ(noted(none, "What do I say to my boss", {}, false), "Q");
}

TEST(QuestionNotes, EstablishedAnswersAndPushback) {
  std::string looked_up;
  QuestionNoteSources sources;
  sources.established_answers = [&](std::string_view subject) {
    looked_up = subject;
    return std::vector<EstablishedMatch>{{" No, it is a myth. ", false}, {"It can be seen from low orbit.", true}};
  };
  const std::string fresh = noted(sources, "Is the Great Wall visible from space?");
  EXPECT_EQ(fresh,
            "Q\n\n(Reputable sources agree: No, it is a myth. Start your answer with this verdict in your own words "
            "and keep to it; add practical detail only if it fits.)\n\n(Possibly relevant, from reputable sources: It "
            "can be seen from low orbit. Use this only if it answers this exact question.)");  // no yes-or-no hint
  const std::vector<AskTurn> history = {{"Is the Great Wall visible from space?", "No."}};
  const std::string pushed = noted(sources, "are you sure?", history);
  EXPECT_EQ(looked_up, "Is the Great Wall visible from space?");
  EXPECT_TRUE(pushed.starts_with("Q\n\n(Reputable sources agree: No, it is a myth. Compare your last answer with this.)"))
      << pushed;
}

TEST(QuestionNotes, KnowledgeFactsDatedAndCarefulSteps) {
  QuestionNoteSources pack;
  pack.knowledge_passages = [](std::string_view) {
    return std::vector<KnowledgePassage>{{" Lagos ", "Lagos is the largest city in Nigeria. It lies on the coast."},
                                         {std::string(1600, 'x'), "never fits"}};
  };
  pack.established_answers = [](std::string_view) { return std::vector<EstablishedMatch>{{"unused", false}}; };
  EXPECT_EQ(noted(pack, "Tell me about Lagos"),
            "Q\n\n(Take every name, number and date in your answer from these notes. Answer the exact question asked; "
            "for who someone is or was, say what they are known for, not only their names and dates. If the notes "
            "don't answer it, say you're not sure of that detail instead of guessing. Don't mention the notes. "
            "Notes:\nLagos: Lagos is the largest city in Nigeria. It lies on the coast.)");

  QuestionNoteSources facts;
  facts.verified_facts = [](std::string_view) { return std::vector<std::string>{"President: A", "Vice: B"}; };
  EXPECT_EQ(noted(facts, "who is the president"),
            "Q\n\n(Verified facts, use these exact names and never name anyone else as the current holder: President: "
            "A; Vice: B.)");
  QuestionNoteSources dated;
  dated.dated_fact = [](std::string_view) { return DatedLookup{false, "The mayor is C."}; };
  EXPECT_EQ(noted(dated, "who is the mayor"),
            "Q\n\n(From Vireth's dated table: The mayor is C. Use this; never name anyone else as the current holder.)");

  const std::string emergency = noted({}, "my friend collapsed and is not breathing", {}, false);
  EXPECT_TRUE(emergency.ends_with("put the emergency step first.)")) << emergency;

  std::vector<llm_client::ChatMessage> no_user = {{"assistant", "A"}};
  add_question_notes(facts, no_user, "who is the president", {}, true);
  EXPECT_EQ(no_user[0].content, "A");
}

TEST(QuestionNotes, CutToSentences) {
  EXPECT_EQ(cut_to_sentences("One. Two. Three.", 11), "One. Two.");
  EXPECT_EQ(cut_to_sentences("One. Two.", 40), "One. Two.");
  EXPECT_EQ(cut_to_sentences("\u00e9\u00e9\u00e9\u00e9", 2), "\u00e9\u00e9");
}

}  // namespace
}  // namespace vireth::command::ask
