// The talk rules and the country table as the probe runs them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assistant_text/probe/text_probe.h"

namespace vireth::text::probe {
namespace {

nlohmann::json run_talk(std::string_view name, std::string_view text, std::vector<std::string> options = {}) {
  const auto result = run_probe(name, text, options);
  EXPECT_TRUE(result) << name << ": " << result.error();
  return result ? *result : nlohmann::json();
}

TEST(TalkProbes, RunTheUtteranceRules) {
  EXPECT_EQ(run_talk("small_talk_kind", "hey how are you today"), "how_are_you");
  EXPECT_EQ(run_talk("small_talk_kind", "oh hi there"), "greeting");
  EXPECT_EQ(run_talk("small_talk_kind", "thank you Vireth"), "thanks");
  EXPECT_EQ(run_talk("remove_disfluencies", "um, make it, make it bold"), "make it bold");
  EXPECT_EQ(run_talk("strip_wake_word", "hey Vireth, what time is it"), "what time is it");
  EXPECT_EQ(run_talk("strip_wake_word", "hey Vireth is great"), "hey Vireth is great");
  EXPECT_EQ(run_talk("strip_wake_word", "Vireth tomorrow"), "Vireth tomorrow");
  EXPECT_EQ(run_talk("strip_wake_word", "Vireth: the weather"), "the weather");
  EXPECT_EQ(run_talk("tokenise", "Don\u2019t-stop!"),
            (nlohmann::json::array({{{"word", "don't-stop"}, {"before", ""}, {"start", 0}, {"end", 12}}})));
  EXPECT_EQ(run_talk("talk_words", "Hi, THERE"), (nlohmann::json{"hi", "there"}));
  EXPECT_EQ(run_talk("is_stop_request", "okay stop reading please"), true);
  EXPECT_EQ(run_talk("asks_for_last_answer", "where did the card go"), true);
  EXPECT_EQ(run_talk("tidy_command_text", "... make it bold!!"), "make it bold");
  EXPECT_EQ(run_talk("detect_request_language", "raconte-moi une blague")["code"], "fr");
  EXPECT_EQ(run_talk("detect_request_language", "abeg wetin dey happen")["code"], "pcm");
  EXPECT_TRUE(run_talk("detect_request_language", "na so").is_null());
  EXPECT_EQ(run_talk("is_write_request", "rite a poem about rain"), "write a poem about rain");
  EXPECT_EQ(run_talk("is_write_request", "radish poem"), "write a poem");
  EXPECT_TRUE(run_talk("is_write_request", "rite. a poem").is_null());
  EXPECT_EQ(run_talk("is_compose_request", "email the staff about the launch"), true);
  EXPECT_EQ(run_talk("asks_for_decision", "Should I quit my job or stay?"), true);
}

TEST(TalkProbes, AnswerSafetyMessagesForTheGivenRegion) {
  EXPECT_EQ(run_talk("is_crisis_message", "quiero morir"), "es");
  EXPECT_EQ(run_talk("emergency_kind", "He is choking"), "medical");
  EXPECT_EQ(run_talk("safety_answer", "The kitchen is on fire", {"--region", "GB"}),
            "**Get everyone out now and close the door behind you, then call 999 (or your local emergency number) "
            "from outside.**");
  EXPECT_NE(run_talk("safety_answer", "I want to kill myself", {"--region", "JP"}).get<std::string>().find("call 119"),
            std::string::npos);
  EXPECT_TRUE(run_talk("safety_answer", "What are the signs of a heart attack?").is_null());
}

TEST(TalkProbes, SortQuestions) {
  EXPECT_EQ(run_talk("is_listed_question", "Is VAT charged on a taxi?"), "tax");
  EXPECT_EQ(run_talk("is_listed_question", "I need a taxi"), "general");
  EXPECT_EQ(run_talk("is_listed_question", "Tell me an interesting fact"), "general");
  EXPECT_EQ(run_talk("is_yes_no_question", "Is Paris the capital of France?"), true);
  EXPECT_EQ(run_talk("strip_greeting_wake", "ok so can you please tell me a joke"), " tell me a joke ");
  EXPECT_EQ(run_talk("is_name_meaning_question", "How do you say thank you in Twi?"),
            (nlohmann::json{{"kind", "language_question"}, {"language", "Twi"}}));
}

TEST(TalkProbes, TellTheKindOfARequest) {
  struct Case {
    std::string_view function, text;
    nlohmann::json expected;
  };
  const Case cases[] = {
      {"classify_request_kind", "Call me a taxi", "cant_book"},
      {"classify_request_kind", "Remind me to call mum at six", "cant_remind"},
      {"classify_request_kind", "Remind me what the capital of Peru is", "explain"},
      {"classify_request_kind", "Play a game with me", "game"},
      {"classify_request_kind", "raconte-moi une blague", "joke"},
      {"classify_request_kind", "?!", "chat"},
      {"classify_request_kind", "ok cool", "chat"},
      {"joke_family_kind", "riddles please", "riddle"},
      {"joke_family_kind", "joker", nullptr},
      {"creative_writing_kind", "a speech for my brother's wedding", "toast"},
      {"how_to_kind", "how do I stop overthinking", "advice"},
      {"is_names_request", "baby names for a girl", true},
      {"is_occasion_wish", "congratulations on the new job", true},
      {"is_low_mood_message", "I'm tired of waiting", true},
      {"is_small_talk_opener", "hey how are you", true},
      {"is_translate_request", "what is thank you in French", true},
      {"is_word_question", "what does ephemeral mean", true},
      {"is_maths_request", "solve 2x = 10", true},
      {"is_coding_request", "my zip code", false},
      {"is_live_info_request", "who won the match", true},
      {"asks_for_summary", "sum it up for me", true},
      {"is_rewrite_request", "make it more formal", true},
      {"opens_with_writing_verb", "give me a caption", true},
      {"is_long_writing_request", "write a cover letter", true},
      {"is_writing_request", "compose a note", true},
      {"is_brainstorm_request", "ways to save water", true},
      {"is_recommend_request", "books like dune", true},
      {"is_compare_request", "tea or coffee", true},
      {"is_chat_message", "do you like cats", true},
      {"is_advice_request", "any tips for an interview", true},
      {"is_quick_fact_question", "tell me who wrote Hamlet", true},
      {"is_explain_request", "why is the sky blue", true},
  };
  for (const Case& c : cases) EXPECT_EQ(run_talk(c.function, c.text), c.expected) << c.function << ": " << c.text;
}

TEST(TalkProbes, LookUpACountry) {
  const nlohmann::json gb = run_talk("lookup_country_row", " GB ");
  EXPECT_EQ(gb["name"], "the UK");
  EXPECT_EQ(gb["emergency_number"], "999");
  EXPECT_EQ(gb["units"], "uk");
  EXPECT_EQ(gb["currency_symbol"], "\u00A3");
  EXPECT_EQ(gb["month_first"], false);
  EXPECT_TRUE(run_talk("lookup_country_row", "AF")["emergency_number"].is_null());
  EXPECT_TRUE(run_talk("lookup_country_row", "UK").is_null());
}

}  // namespace
}  // namespace vireth::text::probe
