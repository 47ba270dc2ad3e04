// Tests of the write and message requests.
#include "text/talk/write_requests.h"

#include <gtest/gtest.h>

#include "text/talk/word_helpers.h"

namespace vireth::text::talk {
namespace {

TEST(TalkWriteRequests, PutAMisheardWriteRight) {
  struct Case {
    std::string_view text;
    std::string_view write;  // empty: nothing
  };
  const Case cases[] = {
      {"rite a poem about rain", "write a poem about rain"},
      {"right me a story", "write me a story"},
      {"radish poem", "write a poem"},
      {"radish poem about rain", "write a poem about rain"},
      {"ridea an essay", "write an essay"},
      {"radish rain", ""},
      {"you write a letter to my landlord", "write a letter to my landlord"},
      {"you go home", ""},
      {"rite. a poem", ""},
      {"write", ""},
      {"he wrote a letter to mum", "write a letter to mum"},
      {"he wrote quickly", ""},
      {"I wrote a poem", "write a poem"},
      {"ride a bike", ""},
      {"rate me a poem", "write me a poem"},
      {"right now", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(is_write_request(c.text).value_or(""), c.write) << c.text;
}

TEST(TalkWriteRequests, FindTheRecipient) {
  const std::string_view text = "text my best friend Ada hello";
  const auto tokens = tokenise(text);
  EXPECT_EQ(find_recipient(text, tokens, tokens.size(), 1), 5u);
  const std::string_view after_stop = "Write to him. John is here";
  const auto stop_tokens = tokenise(after_stop);
  EXPECT_FALSE(find_recipient(after_stop, stop_tokens, stop_tokens.size(), 4));
  EXPECT_EQ(find_recipient(after_stop, stop_tokens, stop_tokens.size(), 2), 3u);
  const std::string_view two = "tell Mary Jane, Bob hi";
  const auto two_tokens = tokenise(two);
  EXPECT_EQ(find_recipient(two, two_tokens, two_tokens.size(), 1), 3u);
  EXPECT_FALSE(find_recipient(two, two_tokens, two_tokens.size(), 9));
  const std::string_view accented = "tell \u00C9lodie hi";
  const auto accented_tokens = tokenise(accented);
  EXPECT_EQ(find_recipient(accented, accented_tokens, accented_tokens.size(), 1), 2u);
}

TEST(TalkWriteRequests, TellMessageAndComposeRequests) {
  struct Case {
    std::string_view text;
    bool message;
    bool compose;
  };
  const Case cases[] = {
      {"text my mum I'm running late", true, true},
      {"tell John that the meeting moved", true, true},
      {"tell john that the meeting moved", false, false},
      {"thank my boss for the raise", true, true},
      {"send a quick text to Sarah", true, true},
      {"reply to my landlord saying no", true, true},
      {"Vireth, let Tom know I'm late", false, true},  // the name is stripped first
      {"email the staff about the launch", false, true},
      {"email me the file", false, true},  // no e-mail request, but "email" is a writing object
      {"write a caption for this photo", false, true},
      {"rephrase it", false, true},
      {"what's the weather", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_message_request(talk_words(c.text), c.text), c.message) << c.text;
    EXPECT_EQ(is_compose_request(c.text), c.compose) << c.text;
  }
  EXPECT_TRUE(holds_translate_word(talk_words("please translate this")));
  EXPECT_FALSE(holds_translate_word(talk_words("translation")));
}

}  // namespace
}  // namespace vireth::text::talk
