// The talk rules and the country table as the probe runs them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/probe/text_probe.h"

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
