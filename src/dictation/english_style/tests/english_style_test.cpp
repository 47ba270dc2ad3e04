// Tests of the English spelling variety chosen from the locale identifier.
#include <gtest/gtest.h>

#include "dictation/english_style/english_style.h"
#include "core/logging/log.h"
#include "platform/sim.h"

namespace vireth::english_style {
namespace {

TEST(EnglishStyle, FromLocaleIdentifier) {
  const struct {
    std::optional<std::string> id;
    EnglishVariety variety;
  } cases[] = {
      {"en_GB", EnglishVariety::British},          {"en_US", EnglishVariety::American},
      {"en_AU", EnglishVariety::British},          {"es_419", EnglishVariety::American},
      {"es_ES", EnglishVariety::British},          {"en_US@rg=gbzzzz", EnglishVariety::British},
      {"en_GB@rg=uszzzz", EnglishVariety::American}, {"zh-Hant_TW", EnglishVariety::American},
      {"en", EnglishVariety::British},             {"ja", EnglishVariety::British},
      {"ar", EnglishVariety::American},            {std::nullopt, EnglishVariety::British},
      {"", EnglishVariety::British},               {"  EN_us.UTF-8 ", EnglishVariety::American},
      {"de_DE.UTF-8@euro", EnglishVariety::British}, {"en_US@rg=u", EnglishVariety::American},
      {"sr_Latn_RS", EnglishVariety::British},     {"es_123", EnglishVariety::British},
      // Only the first 127 bytes are read: the region after them does not count.
      {"en_GB" + std::string(200, 'x') + "@rg=uszzzz", EnglishVariety::British},
      {std::string(126, 'a') + "é_US", EnglishVariety::British},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(english_style_for_locale(c.id), c.variety) << c.id.value_or("(none)");
  }
  EXPECT_EQ(english_style_name(EnglishVariety::American), "American");
  EXPECT_EQ(english_style_name(EnglishVariety::British), "British");
}

TEST(EnglishStyle, FromPlaceIsDecidedOnceAndLogged) {
  log::Capture capture;
  platform::SimPlatform sim;
  sim.state().current_locale = "en_US@rg=gbzzzz";
  EXPECT_EQ(english_style_from_place(sim.platform().locale()), EnglishVariety::British);
  sim.state().current_locale = "en_US";
  EXPECT_EQ(english_style_from_place(sim.platform().locale()), EnglishVariety::British);
  EXPECT_EQ(capture.records(kLogTarget),
            (std::vector<log::Record>{{log::Level::info, std::string(kLogTarget),
                                       "English style (Auto): British from the computer's region"}}));
}

}  // namespace
}  // namespace vireth::english_style
