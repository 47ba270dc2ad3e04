// Tests of the instruction kinds, preamble stripping and the answer checks of a model's edit.
#include "text/answer_checks.h"
#include "text/lock_tables.h"
#include "text/output_preamble.h"

#include <gtest/gtest.h>

#include "text/tests/eight_threads.h"

namespace vireth::text {
namespace {

TEST(LockTables, CountsAndFolding) {
  const LockTables& t = lock_tables();
  EXPECT_EQ(t.translate_phrases.size(), 16u);
  EXPECT_EQ(t.shorten_phrases.size(), 61u);
  EXPECT_EQ(t.expand_phrases.size(), 31u);
  EXPECT_EQ(t.preamble_heads.size(), 20u);
  EXPECT_EQ(t.label_words.size(), 23u);
  EXPECT_EQ(t.language_names.size(), 72u);  // 76 one-word names, four pairs fold alike (inglés, inglês)
  EXPECT_EQ(t.target_prepositions.size(), 10u);
  EXPECT_EQ(t.articles.size(), 29u);
  EXPECT_EQ(t.preamble_heads[8], "voila");
  EXPECT_EQ(t.shorten_phrases[23], (Phrase{"plus", "court"}));
  EXPECT_TRUE(t.articles.contains("l'"));
  EXPECT_TRUE(t.language_names.contains("francais"));
  EXPECT_FALSE(t.language_names.contains("british english"));
}

struct KindCase {
  std::string instruction;
  InstructionKind kind;
};

TEST(ClassifyInstruction, Kinds) {
  const std::vector<KindCase> cases = {
      {"Translate it into French.", {true, false, false}},
      {"Put this in German", {true, false, false}},
      {"put it in the German", {true, false, false}},
      {"mets-le en français", {true, false, false}},
      {"German", {false, false, false}},
      {"German tone please", {false, false, false}},
      {"like a French person", {false, false, false}},
      {"French fries", {false, false, false}},
      {"Make it shorter and translate it", {true, true, false}},
      {"Flesh out the intro", {false, false, true}},
      {"flesh", {false, false, false}},
      {"Trimmed version please", {false, false, false}},
      {"Fasse zusammen", {false, true, false}},
      {"hazlo más corto", {false, true, false}},
      {"", {false, false, false}},
      {"?!.", {false, false, false}},
  };
  for (const KindCase& c : cases) EXPECT_EQ(classify_instruction(c.instruction), c.kind) << c.instruction;
}

struct StripCase {
  std::string reply;
  std::string expected;
};

TEST(StripOutputPreamble, Wrappers) {
  const std::vector<StripCase> cases = {
      {"Sure! Here's the rewritten text:\n\nHello there.", "Hello there."},
      {"Okay\nThe meeting is at noon.", "The meeting is at noon."},
      {"Sure", "Sure"},
      {"Here is the text", "Here is the text"},
      {"Sure, here is the translation: Bonjour", "Bonjour"},
      {"Translation: Bonjour", "Translation: Bonjour"},
      {"Surely not.", "Surely not."},
      {"```markdown\nline one\nline two\n```", "line one\nline two"},
      {"```markdown\nline one\nline two", "```markdown\nline one\nline two"},
      {"\"Hello there\"", "Hello there"},
      {"\u00ABBonjour\u00BB", "Bonjour"},
      {"\u201EHallo\u201C", "Hallo"},
      {"\"yes\" and \"no\"", "\"yes\" and \"no\""},
      {"\"\"", ""},
      {"Sure!\nHere's the text:\n\"Hello\"", "Hello"},
      {"Voilà la version corrigée :\nBonjour à tous.", "Bonjour à tous."},
      {"Claro, aquí tienes el texto: Hola", "Hola"},
      {"Sure, the meeting: at noon", "Sure, the meeting: at noon"},
      {"", ""},
      {" \n\t ", ""},
  };
  for (const StripCase& c : cases) EXPECT_EQ(strip_output_preamble(c.reply), c.expected) << c.reply;
}

TEST(CannotTransform, Marker) {
  EXPECT_TRUE(is_cannot_transform_reply("CANNOT_TRANSFORM"));
  EXPECT_TRUE(is_cannot_transform_reply("  \"CANNOT_TRANSFORM\""));
  EXPECT_TRUE(is_cannot_transform_reply("\u201C CANNOT_TRANSFORMED"));
  EXPECT_FALSE(is_cannot_transform_reply("cannot_transform"));
  EXPECT_FALSE(is_cannot_transform_reply("The answer is CANNOT_TRANSFORM"));
  EXPECT_FALSE(is_cannot_transform_reply(""));
}

TEST(ContentWordKeys, KeysAndRuns) {
  EXPECT_EQ(content_word_keys("The rewritten 12345 it is ok, Rewritten!"),
            (std::vector<std::string>{"rewr", "1234"}));
  EXPECT_EQ(content_word_keys("'quoted' 7 a7 don't Élan"), (std::vector<std::string>{"quot", "7", "elan"}));
  EXPECT_EQ(instruction_words("Make it follow-up, l’été"), (std::vector<std::string>{"make", "it", "follow-up", "l", "ete"}));
}

struct KeepsCase {
  std::string source;
  std::string reply;
  std::string instruction;
  bool keeps;
};

TEST(AnswerKeepsContent, Verdicts) {
  const std::string text = "The quarterly report shows revenue growth across three regions and lower costs.";
  const std::vector<KeepsCase> cases = {
      {text, " \n ", "make it formal", false},
      {text, "Totally unrelated words here", "reply to this", true},
      {text, "Roses are red", "write me a poem about it", true},
      {text, "El informe trimestral", "translate this into Spanish", true},
      {text, "I'm sorry, but I can't help with that.", "make it formal", false},
      {"I can't help laughing at the quarterly report", "I’m sorry, but I can't help with that.", "make it formal",
       true},
      {text, "As an AI, I cannot do this.", "make it formal", false},
      {text, "Here is the revised version.", "make it formal", false},
      {"it is ok", "Certainly fine words", "make it formal", true},
      {"it is ok", "I can't do that.", "make it formal", false},
      // Bold: two thirds of the keys kept fails, all of them passes.
      {"alpha bravo charlie", "alpha bravo", "make it bold", false},
      {"alpha bravo charlie", "**alpha bravo charlie**", "make it bold", true},
      // A summary passes on a quarter of its own keys shared with the source.
      {text, "Quarterly revenue:\nprofits rose\nexpenses fell, staff happier", "summarize this", true},
      {text, "Profits rose\nexpenses fell\noutlook bright", "summarize this", false},
      // An echo of the instruction in place of the text.
      {text, "Formal professional version", "make it formal and professional", false},
      // One-key sources: a short reply passes only on a tone instruction.
      {"hello", "Good day", "make it formal", true},
      {"hello", "Good day", "make it pink", false},
  };
  for (const KeepsCase& c : cases)
    EXPECT_EQ(answer_keeps_content(c.source, c.reply, c.instruction), c.keeps) << c.reply << " / " << c.instruction;
}

TEST(OutputGuards, SameResultsFromEightThreads) {
  expect_same_from_eight_threads(
      [] {
        return strip_output_preamble("Sure! Here's the text:\n\u00ABBonjour\u00BB") +
               (classify_instruction("traduis en allemand").translate ? "t" : "f");
      },
      50);
}

}  // namespace
}  // namespace vireth::text
