// Tests of the regional words and conventions and the language questions.
#include <gtest/gtest.h>

#include <string>

#include "text/shape/language_questions.h"
#include "text/shape/regional_words.h"
#include "text/talk/request_kind.h"

namespace vireth::text::shape {
namespace {

std::string region_id(const std::optional<UserRegion>& region) { return region ? std::string(region->id) : "none"; }

TEST(RegionalWords, FindsTheRegion) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"tell me a joke about lagos traffic for my nigerian friends", "ng"},
      {"I live in London, tell me an Indian joke", "in"},
      {"I live in London and love Mumbai", "uk"},
      {"Send it to Dubai", "arab"},
      {"Abu-Dhabi", "arab"},
      {"ukraine", "none"},
      {"", "none"},
  };
  for (const auto& [request, id] : cases) EXPECT_EQ(region_id(detect_user_region(request)), id) << request;
  for (std::string_view code : {"ng", "NG", " ng "}) EXPECT_EQ(region_id(region_of_country(code)), "ng") << code;
  EXPECT_EQ(region_id(region_of_country("EG")), "arab");
  EXPECT_EQ(region_id(region_of_country("FR")), "none");
}

TEST(RegionalWords, ReadsTheLocale) {
  struct Case {
    std::optional<std::string> locale;
    std::optional<std::string> country;
    std::string symbol;
    std::string_view order;
    std::string name;
    bool metric;
  };
  const Case cases[] = {
      {"en_NG", "NG", "₦", kDayMonthYear, "Nigeria", true},
      {"en_US", "US", "$", kMonthDayYear, "the United States", false},
      {"en_PH", "PH", "₱", kMonthDayYear, "the Philippines", true},
      {"en_US@rg=gbzzzz", "GB", "£", kDayMonthYear, "the United Kingdom", true},
      {"en_GB.UTF-8", "GB", "£", kDayMonthYear, "the United Kingdom", true},
      {"en", std::nullopt, "", kDayMonthYear, "", true},
      {"fr", "FR", "€", kDayMonthYear, "France", true},
      {"xx", std::nullopt, "", kDayMonthYear, "", true},
      {"en-ZZ", "ZZ", "", kDayMonthYear, "", true},
      {"zh-Hant-TW", "TW", "", kDayMonthYear, "", true},
      {"", std::nullopt, "", kDayMonthYear, "", true},
      {std::nullopt, std::nullopt, "", kDayMonthYear, "", true},
  };
  for (const Case& c : cases) {
    const RegionalConventions got = regional_conventions(c.locale);
    const std::string shown = c.locale.value_or("(none)");
    EXPECT_EQ(got.country, c.country) << shown;
    EXPECT_EQ(got.currency_symbol, c.symbol) << shown;
    EXPECT_EQ(got.date_order, c.order) << shown;
    EXPECT_EQ(got.country_name, c.name) << shown;
    EXPECT_EQ(got.metric, c.metric) << shown;
  }
  EXPECT_EQ(currency_table().size(), 65u);
}

TEST(LanguageQuestions, WantedLanguage) {
  const auto name = [](std::string_view q) {
    const auto l = wanted_answer_language(q);
    return l ? l->name : std::string("none");
  };
  EXPECT_EQ(name("How do you say thank you in French?"), "none");
  EXPECT_EQ(name("Tell me about Lagos in French"), "French");
  EXPECT_EQ(name("Translate this to German"), "German");
  EXPECT_EQ(name("send it to german speakers"), "none");
  EXPECT_EQ(name("Answer in Spanish, not in French"), "French");
  EXPECT_EQ(name("Explain it en français"), "French");
  EXPECT_EQ(name("write it in pidgin english"), "Nigerian Pidgin");
  const auto english = wanted_answer_language("Reply in english");
  ASSERT_TRUE(english);
  EXPECT_TRUE(english->english);
  EXPECT_FALSE(wanted_answer_language("Tell me about Lagos in French")->english);
}

TEST(LanguageQuestions, AnswerLanguageAndNote) {
  const LanguageChoice yoruba = translation_language("Explain gravity in Yoruba");
  EXPECT_EQ(yoruba.language, "English");
  EXPECT_EQ(yoruba.note, "Vireth is still learning Yoruba \u2014 here's the answer in English.");
  EXPECT_EQ(translation_language("Why is the sky blue?").note, std::nullopt);
  const LanguageChoice english = translation_language("say it in English");
  EXPECT_EQ(english.language, "English");
  EXPECT_EQ(english.note, std::nullopt);
}

TEST(LanguageQuestions, FollowUpsKeepTheTask) {
  const auto label = [](std::optional<AskTask> kind) {
    return kind ? std::string(ask_task_kind_label(*kind)) : std::string("none");
  };
  struct Case {
    std::string_view question;
    std::optional<AskTask> previous;
    std::string_view kind;
  };
  const Case cases[] = {
      {"another one", AskTask::joke, "joke"},
      {"make it shorter", AskTask::joke, "joke"},
      {"another riddle", AskTask::joke, "riddle"},
      {"another slogan", AskTask::joke, "joke"},
      {"another joke", AskTask::cant_call, "joke"},
      {"?!", AskTask::poem, "poem"},
  };
  for (const Case& c : cases) EXPECT_EQ(label(follow_up_task_kind(c.question, c.previous)), c.kind) << c.question;
  const std::string_view story = "write me a long story about a dragon and a knight who become best friends";
  EXPECT_EQ(follow_up_task_kind(story, AskTask::poem), talk::classify_request_kind(story));
  EXPECT_EQ(follow_up_task_kind("another one", std::nullopt), talk::classify_request_kind("another one"));
}

TEST(LanguageQuestions, UnreadableQuestions) {
  EXPECT_EQ(unreadable_question_language("Why is the sky blue?"), std::nullopt);
  EXPECT_TRUE(names_language_other_than_english("answer in french"));
  EXPECT_FALSE(names_language_other_than_english("answer in english"));
}

}  // namespace
}  // namespace vireth::text::shape
