// The defined term of a definition question and the kind of an Ask request.
#include "text/ask/ask_request.h"

#include <gtest/gtest.h>

#include <string>

namespace vireth::text::ask {
namespace {

TEST(AskRequest, DefinedTerm) {
  struct Case {
    std::string question;
    std::optional<std::string> term;
  };
  const Case cases[] = {
      {"Please tell me what does serendipity mean?", "serendipity"},
      {"Hey, what does serendipity mean?", std::nullopt},
      {"What is meant by force majeure", "force majeure"},
      {"Define 'gaslighting'", "gaslighting"},
      {"Photosynthesis meaning", "photosynthesis"},
      {"What does my name mean", std::nullopt},
      {"what does it mean to ghost someone", "ghost someone"},
      {"define the word", "the word"},
      {"Vireth, vireth, could you tell me what does \u201Csaudade\u201D really mean?!", "saudade"},
      {"what does hygge mean in English", "hygge"},
      {"What does the idiom break a leg", std::nullopt},  // its ending is missing
      {"what's the meaning of the word hygge in english", "hygge"},
      {"what does a b c d e f g h i j mean", std::nullopt},  // more than nine words
      {"what is the meaning of the name Ada", std::nullopt},
      {"what is the weather", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_request_opening(c.question), c.term) << c.question;
}

TEST(AskRequest, KindOfRequest) {
  EXPECT_EQ(is_reply_options_request("Give me two ways to reply to this"), AskRequest(ReplyOptionsAsk{2}));
  EXPECT_EQ(is_reply_options_request("Some options for replying please"), AskRequest(ReplyOptionsAsk{3}));
  EXPECT_EQ(is_reply_options_request("How should I respond, a couple of ideas"), AskRequest(ReplyOptionsAsk{2}));
  EXPECT_EQ(is_reply_options_request("What does serendipity mean?"), AskRequest(TermAsk{"serendipity"}));
  EXPECT_EQ(is_reply_options_request("What does this mean"),
            AskRequest(is_listed_question("What does this mean")));
  EXPECT_EQ(is_reply_options_request("how do I lower my blood pressure"),
            AskRequest(is_listed_question("how do I lower my blood pressure")));
}

}  // namespace
}  // namespace vireth::text::ask
