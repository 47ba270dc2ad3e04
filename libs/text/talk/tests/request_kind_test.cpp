// The request kinds and the content tests they are built from.
#include "text/talk/request_kind.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "text/talk/request_forms.h"

namespace vireth::text::talk {
namespace {

using K = RequestKind;

TEST(RequestKind, FixedValuesAndGroups) {
  EXPECT_EQ(static_cast<int>(K::cant_remind), 0);
  EXPECT_EQ(static_cast<int>(K::cant_other), 4);
  EXPECT_EQ(static_cast<int>(K::joke), 15);
  EXPECT_EQ(static_cast<int>(K::riddle), 17);
  EXPECT_EQ(static_cast<int>(K::names), 24);
  EXPECT_EQ(static_cast<int>(K::live), 34);
  EXPECT_EQ(kNoRequestKind, 35);
  EXPECT_EQ(request_kind_label(K::cant_book), "cant_book");
  EXPECT_EQ(request_kind_label(K::long_writing), "long_writing");
  EXPECT_EQ(request_kind_label(K::live), "live");
  EXPECT_TRUE(is_action_kind(K::cant_other));
  EXPECT_FALSE(is_action_kind(K::fact));
  EXPECT_TRUE(is_creative_kind(K::names));
  EXPECT_FALSE(is_creative_kind(K::brainstorm));
  EXPECT_TRUE(is_joke_like_kind(K::riddle));
  EXPECT_FALSE(is_joke_like_kind(K::poem));
}

TEST(RequestKind, ClassifiesRequests) {
  struct Case {
    std::string_view text;
    K kind;
  };
  const Case cases[] = {
      {"", K::chat},
      {"   ", K::chat},
      {"?!", K::chat},
      {"ok cool", K::chat},
      {"Thanks", K::chat},
      {"Hi there", K::chat},
      {"Remind me to call mum at six", K::cant_remind},
      {"Remind me what the capital of Peru is", K::explain},
      {"Call me a taxi", K::cant_book},
      {"Call mum", K::cant_call},
      {"send a text to Ada saying I'm late", K::cant_send},
      {"send me a poem", K::poem},
      {"play some music", K::cant_other},
      {"Play a game with me", K::game},
      {"What is the weather like", K::live},
      {"Tell me a riddle", K::riddle},
      {"Tell me a joke", K::joke},
      {"Make me laugh", K::joke},
      {"raconte-moi une blague", K::joke},
      {"translate this into Spanish", K::translate},
      {"tell me something", K::explain},
      {"the blue door by the old mill pond", K::explain},
      {"what is 12+7", K::maths},
      {"how do I deal with my noisy neighbour", K::advice},
      {"how do I boil an egg", K::howto},
      {"tea or coffee", K::compare},
      {"write a song about rain", K::poem},
      {"a speech for my brother's wedding", K::toast},
      {"I'm so really tired", K::support},
      {"write an essay about the sea", K::long_writing},
      {"summarise this article", K::summary},
      {"fix this bug in my loop", K::coding},
      {"tell me who wrote Hamlet", K::fact},
      {"what does ephemeral mean", K::word},
      {"ideas for a rainy day", K::brainstorm},
      {"make a meal plan for the week", K::plan},
      {"recommend a good book", K::recommend},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(request_kind_label(classify_request_kind(c.text)), request_kind_label(c.kind)) << c.text;
  }
  // A call word followed by an exclusion is no call.
  EXPECT_NE(classify_request_kind("Phone number of the embassy"), K::cant_call);
}

// The content tests read the forms the classifier builds once.
struct Forms {
  explicit Forms(std::string_view text) : forms(request_forms(text)) {}
  std::string_view f() const { return forms.folded; }
  std::string_view s() const { return forms.stripped; }
  std::string_view l() const { return forms.lowered; }
  RequestForms forms;
};

TEST(RequestContentTests, KindGivingTests) {
  struct Case {
    std::string_view text;
    std::optional<K> joke, creative, how_to;
  };
  const Case cases[] = {
      {"riddles please", K::riddle, std::nullopt, std::nullopt},
      {"a dad joke", K::joke, std::nullopt, std::nullopt},
      {"a tongue twister", K::pun, std::nullopt, std::nullopt},
      {"joker", std::nullopt, std::nullopt, std::nullopt},
      {"a speech for my brother's wedding", std::nullopt, K::toast, std::nullopt},
      {"the story of the Titanic", std::nullopt, std::nullopt, std::nullopt},
      {"write a song about rain", std::nullopt, K::poem, std::nullopt},
      {"a bedtime story about a fox", std::nullopt, K::story, std::nullopt},
      {"happy birthday message for my aunt", std::nullopt, K::wish, std::nullopt},
      {"name my cat", std::nullopt, K::names, std::nullopt},
      {"how do I convince my boss", std::nullopt, std::nullopt, K::advice},
      {"how to bake bread", std::nullopt, std::nullopt, K::howto},
  };
  for (const Case& c : cases) {
    const Forms x(c.text);
    EXPECT_EQ(joke_family_kind(x.f()), c.joke) << c.text;
    EXPECT_EQ(creative_writing_kind(x.f(), x.s()), c.creative) << c.text;
    EXPECT_EQ(how_to_kind(x.f(), x.s()), c.how_to) << c.text;
  }
}

TEST(RequestContentTests, FlagTests) {
  enum class Test { names, low_mood, maths, coding, compare, fact, translate, small_talk, live, writing };
  struct Case {
    Test test;
    std::string_view text;
    bool expected;
  };
  const Case cases[] = {
      {Test::names, "what is the name of the river", false},
      {Test::names, "baby names for a girl", true},
      {Test::names, "name my cat", true},
      {Test::low_mood, "I'm so really tired", true},
      {Test::low_mood, "I'm tired of waiting", true},
      {Test::low_mood, "I'm fine", false},
      {Test::low_mood, "my grandmother passed away", true},
      {Test::low_mood, "I want to kill myself", true},
      {Test::maths, "what is 12+7", true},
      {Test::maths, "3 x (4 + 1)", true},
      {Test::maths, "solve this riddle", false},
      {Test::maths, "solve 2x = 10", true},
      {Test::maths, "what is 20% of 150", true},
      {Test::maths, "6×7", true},
      {Test::maths, "covid-19", false},
      {Test::coding, "my zip code", false},
      {Test::coding, "fix this bug", true},
      {Test::coding, "fix the door", false},
      {Test::coding, "a c++ question", true},
      {Test::compare, "tea or coffee", true},
      {Test::compare, "should I stay or go", true},
      {Test::compare, "how do I choose between tea or coffee", false},
      {Test::compare, "should I go or not", false},
      {Test::fact, "tell me who wrote Hamlet", true},
      {Test::fact, "do you know how tall Everest is", true},
      {Test::fact, "who is the one person in the whole wide world that you would most like to meet today", false},
      {Test::fact, "who wrote the book that everyone in the whole wide world would most like to read", true},
      {Test::translate, "what is thank you in French", true},
      {Test::translate, "what is the time in Paris", false},
      {Test::small_talk, "good morning", true},
      {Test::small_talk, "hello can you tell me all about the great wall of china", false},
      {Test::live, "what's on tv tonight", true},
      {Test::live, "what should I cook tonight", false},
      {Test::writing, "draft a reply to my landlord", true},
      {Test::writing, "a thank you note for my teacher", true},
      {Test::writing, "a cat in a hat", false},
  };
  for (const Case& c : cases) {
    const Forms x(c.text);
    bool got = false;
    switch (c.test) {
      case Test::names: got = is_names_request(x.f(), x.s()); break;
      case Test::low_mood: got = is_low_mood_message(x.f(), c.text); break;
      case Test::maths: got = is_maths_request(x.f(), x.l()); break;
      case Test::coding: got = is_coding_request(x.f(), x.s(), x.l()); break;
      case Test::compare: got = is_compare_request(x.f(), x.s()); break;
      case Test::fact: got = is_quick_fact_question(x.f(), x.s()); break;
      case Test::translate: got = is_translate_request(x.f(), x.s()); break;
      case Test::small_talk: got = is_small_talk_opener(x.s()); break;
      case Test::live: got = is_live_info_request(x.f(), x.s()); break;
      case Test::writing: got = is_writing_request(x.f(), x.s()); break;
    }
    EXPECT_EQ(got, c.expected) << c.text;
  }
}

}  // namespace
}  // namespace vireth::text::talk
