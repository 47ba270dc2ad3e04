// Tests of the whole chain of text rules a dictation goes through: what it makes of a sample
// dictation, and that it gives the same results from eight threads at once.
#include "text/bench/dictation_chain.h"

#include <gtest/gtest.h>

#include "text/tests/eight_threads.h"

#include <vector>

namespace vireth::text {
namespace {

TEST(DictationChain, CleansTheSampleDictation) {
  const CleanedDictation american = clean_dictation(kSampleDictation, true);
  const std::string& t = american.text;
  // Line breaks and paragraphs said, the scratched sentence and the self-correction resolved.
  EXPECT_NE(t.find("later.\n\nThe launch is now planned for Wednesday, because"), std::string::npos) << t;
  EXPECT_EQ(t.find("pizza"), std::string::npos) << t;
  EXPECT_EQ(t.find("Scratch"), std::string::npos) << t;
  EXPECT_NE(t.find("Friday.\nIf anything"), std::string::npos) << t;
  // The spoken list.
  EXPECT_NE(t.find("Here is the plan.\n1. We review the draft with the design team.\n"
                   "2. We send it to the printers.\n3. We celebrate with lunch at the usual place.\n"
                   "We will sort"),
            std::string::npos)
      << t;
  EXPECT_NE(american.html.find("<ol><li>We review the draft"), std::string::npos) << american.html;
  // The product name and the spelling.
  EXPECT_NE(t.find("use ChatGPT as an assistant to summarize"), std::string::npos) << t;
  for (const char* word : {"color", "organize", "center", "program "}) {
    EXPECT_NE(t.find(word), std::string::npos) << word;
  }
  const CleanedDictation british = clean_dictation(kSampleDictation, false);
  for (const char* word : {"colour", "organise", "centre", "programme", "summarise"}) {
    EXPECT_NE(british.text.find(word), std::string::npos) << word;
  }
  EXPECT_EQ(american.edits, 0u);
}

TEST(DictationChain, SameResultsFromEightThreads) {
  const std::vector<std::string> inputs = {
      std::string(kSampleDictation),
      "Meet me on Monday, sorry, Tuesday. New line. Bring the colour samples.",
      "I need to, first, call the bank, second, pay the rent, and third, book the dentist.",
      "The launch is Monday. Replace Monday with Tuesday.",
      "Is open eye a good coding agent? Scratch that. Let's organise lunch.",
      "Let's meet at five, vireth make it bold."};
  expect_same_from_eight_threads(inputs, [](const std::string& s) { return clean_dictation(s, true); }, 10);
}

}  // namespace
}  // namespace vireth::text
