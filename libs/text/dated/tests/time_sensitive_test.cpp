// The time-sensitive question test (current year 2026) and the holder names of drafted letters.
#include "text/dated/office_letters.h"
#include "text/dated/time_sensitive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vireth::text::dated {
namespace {

TEST(TimeSensitive, SortsQuestionsByKind) {
  using K = TimeSensitiveKind;
  std::string long_question;
  for (int i = 0; i < 61; ++i) long_question += "weather ";
  const std::pair<std::string, K> cases[] = {
      {"Who is the president of Nigeria?", K::OfficeHolder},
      {"Who was the first president of Nigeria?", K::NotTimeSensitive},
      {"Who was the president until now?", K::OfficeHolder},
      {"Write to the governor and address him by name", K::OfficeHolder},
      {"What is the weather in Lagos today?", K::Weather},
      {"Can we weather the storm?", K::NotTimeSensitive},
      {"How do I dress for the rain?", K::NotTimeSensitive},
      {"What does inflation mean?", K::NotTimeSensitive},
      {"What is inflation now?", K::Price},
      {"Who won the world cup in 2018?", K::NotTimeSensitive},
      {"Who won the world cup in 2025?", K::Score},
      {"Which phone is more popular, iPhone or Android?", K::Comparison},
      {"What time is it now?", K::NotTimeSensitive},
      {"Is the bank open today?", K::Schedule},
      {"What is the population of Ghana?", K::Population},
      {"Any news from Accra?", K::News},
      {"who is around here now", K::CurrentQuestion},
      {"who rules the city", K::OfficeHolder},
      {"who was the most popular singer", K::NotTimeSensitive},
      {"what is the weather in 2025 and 2026", K::NotTimeSensitive},  // two numbers
      {long_question, K::NotTimeSensitive},
      {"", K::NotTimeSensitive},
  };
  for (const auto& [question, kind] : cases)
    EXPECT_EQ(is_time_sensitive_question(question, 2026), kind) << question;
}

TEST(OfficeLetters, UnverifiedNamesBecomeThePlaceholder) {
  const OfficeInRequest president{"president", "[President's name]"};
  const OfficeInRequest governor{"governor", "[Governor's name]"};
  struct Case {
    std::string letter;
    OfficeInRequest office;
    std::string request;
    std::vector<std::string> known;
    std::string out;
    bool replaced;
  };
  const Case cases[] = {
      {"Dear President Smith,", president, "write to the president about roads", {}, "Dear [President's name],", true},
      {"Dear President Smith,", president, "write to President Smith", {}, "Dear President Smith,", false},
      {"Your Excellency John Doe,", president, "write to the president", {}, "Your Excellency [President's name],", true},
      {"I met Mr Brown and Sir John Grey.", governor, "a note", {}, "I met [Governor's name] and [Governor's name].", true},
      {"I wrote to the President of Nigeria today.", president, "a note", {}, "I wrote to the President of Nigeria today.",
       false},
      {"Dear Jane Doe,\nJane spoke.", governor, "a note", {}, "Dear [Governor's name],\nJane spoke.", true},
      {"Dear Jane,", governor, "a note", {}, "Dear Jane,", false},  // one word, no title
      {"To The NIGERIAN Government", governor, "a note", {}, "To The NIGERIAN Government", false},
      {"Dear Governor Ada Obi,", governor, "a note", {"Governor Ada Obi"}, "Dear Governor Ada Obi,", false},
      {"Dear Dr. Ada Obi (retired),", governor, "a note", {}, "Dear [Governor's name] (retired),", true},
      {"Dr Obi)!", governor, "a note", {}, "[Governor's name])!", true},
  };
  for (const auto& c : cases) {
    const auto got = replace_unverified_names(c.letter, c.office, c.request, c.known);
    EXPECT_EQ(got.text, c.out) << c.letter;
    EXPECT_EQ(got.replaced, c.replaced) << c.letter;
  }
}

TEST(OfficeLetters, KnownNamesMatchByWordsAndSurname) {
  const std::vector<std::string> known = {"Bola Ahmed Tinubu"};
  EXPECT_TRUE(names_match(known, "Bola Tinubu"));
  EXPECT_TRUE(names_match(known, "tinubu"));
  EXPECT_FALSE(names_match(known, "Bola Ahmed"));
  EXPECT_FALSE(names_match({}, "Tinubu"));
  EXPECT_FALSE(names_match(known, "   "));
}

TEST(OfficeLetters, AddressByNameAndGreeting) {
  EXPECT_TRUE(is_address_by_name_request("Write to the governor and address him by his name"));
  EXPECT_TRUE(is_address_by_name_request("mention the name of the mayor"));
  EXPECT_FALSE(is_address_by_name_request("write to the governor"));

  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"Hello team,", "Hello Ada,"},
      {"Hello team, thanks for the update on everything today,", std::nullopt},
      {"Hello team", std::nullopt},
      {"Dear Ada Obi,", std::nullopt},
      {"\n\n  Dear Sir,\r\nBody\r\n", "\n\nDear Ada,\nBody\n"},
      {"Good morning all,\nBody", "Good morning Ada,\nBody"},
      {"History,\nBody", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [letter, out] : cases) EXPECT_EQ(name_in_greeting(letter, "Ada"), out) << letter;
}

}  // namespace
}  // namespace vireth::text::dated
