// Tests of the changing-fact kinds, the dated caveat, the date sentence and the office a request names.
#include "text/dated/dated_facts.h"

#include <gtest/gtest.h>

#include <string>

namespace vireth::text::dated {
namespace {

bool weather_or_news(std::string_view q) {
  return q.find("weather") != std::string_view::npos || q.find("news") != std::string_view::npos;
}

TEST(DatedFacts, SortsChangingFacts) {
  using K = ChangingFactKind;
  const std::pair<std::string_view, K> cases[] = {
      {"", K::NotChanging},
      {"who won in 2018 and 2022", K::NotChanging},
      {"Who is the president of France?", K::OfficeHolder},
      {"Who was the president of France?", K::NotChanging},
      {"Who is the president in 1998", K::NotChanging},
      {"How much is a dollar in naira?", K::PriceOrRate},
      {"Any news today?", K::LiveTopic},
      {"Is it legal to park here?", K::LawOrTax},
      {"What's the weather?", K::LiveTopic},
      {"Tell me a story about the weather in the mountains please", K::NotChanging},
      {"Is honesty priceless?", K::PriceOrRate},
      {"what is the latest phone", K::Recent},
      {"population of lagos", K::Population},
  };
  for (const auto& [question, kind] : cases)
    EXPECT_EQ(static_cast<int>(asks_changing_fact(question, weather_or_news)), static_cast<int>(kind)) << question;
  std::string long_question = "who is the president";
  for (int i = 0; i < 22; ++i) long_question += " really";
  EXPECT_EQ(asks_changing_fact(long_question, weather_or_news), K::NotChanging);
}

TEST(DatedFacts, AddsTheCaveatOnce) {
  EXPECT_EQ(add_dated_caveat("Paris. This may be out of date."), "Paris. This may be out of date.");
  EXPECT_EQ(add_dated_caveat("Paris.\n\n\n\nWorth a quick double check."), "Paris.\n\n" + std::string(DATED_CAVEAT));
  EXPECT_EQ(add_dated_caveat("The mayor is [Insert name]."),
            std::string(NO_VERIFIED_ANSWER) + "\n\n" + std::string(DATED_CAVEAT));
  EXPECT_EQ(add_dated_caveat("Lagos.\r\nThis may have changed since Vireth was built.\n"),
            "Lagos.\n\n" + std::string(DATED_CAVEAT));
}

TEST(DatedFacts, DateSentence) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"2026-12-15", "Today's date is 15 December 2026."},
      {"2026-03-07", "Today's date is 7 March 2026."},
      {"2026-+3-07-extra", "Today's date is 7 March 2026."},
      {"2026-13-01", ""},
      {"2026-12", ""},
      {"15/12/2026", ""},
      {"2026-12-", ""},
      {"2026-12-99999999999", ""},
  };
  for (const auto& [ymd, sentence] : cases) EXPECT_EQ(format_date_words(ymd), sentence) << ymd;
}

TEST(DatedFacts, OfficeInRequest) {
  EXPECT_EQ(office_in_request("write to the vice president about roads"),
            (OfficeInRequest{"vice president", "[Vice President's name]"}));
  EXPECT_EQ(office_in_request("write to the former president"), std::nullopt);
  EXPECT_EQ(office_in_request("write to the former president and the current mayor"),
            (OfficeInRequest{"president", "[President's name]"}));
  EXPECT_EQ(office_in_request("write to my aunt"), std::nullopt);
}

}  // namespace
}  // namespace vireth::text::dated
