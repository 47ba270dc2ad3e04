// The system locale and its region: the platform's locale with its codeset and modifier cut, the
// override that takes its place, and the two-letter region rule.
#include "assistant/ask/ask_locale.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/linux.h"
#include "platform/locale.h"
#include "platform/sim.h"

namespace vireth::command::ask {
namespace {

TEST(AskLocale, RegionIsTwoLettersAfterTheFirstSeparator) {
  const struct {
    std::string locale;
    std::optional<std::string> region;
  } cases[] = {
      {"en_GB", "GB"},       {"en-gb", "GB"},         {"en_gb_oed", "GB"}, {"en", std::nullopt},
      {"zh-Hant-TW", std::nullopt},  // a four-letter script part
      {"en_GBR", std::nullopt},      {"en_1A", std::nullopt},  {"en_", std::nullopt},
      {"en_NG.UTF-8", "NG"},         {"sr_RS@latin", "RS"},    {"en_\xC3\xA9x", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(region_of_locale(c.locale), c.region) << c.locale;
}

TEST(AskLocale, TheOverrideWinsOverThePlatform) {
  platform::SimPlatform sim;
  use_platform_locale(&sim.platform().locale());
  sim.state().current_locale = "fr_CA.UTF-8@euro";
  EXPECT_EQ(system_locale(), "fr_CA");
  EXPECT_EQ(locale_region(), "CA");
  set_locale_override("en-NG");
  EXPECT_EQ(system_locale(), "en-NG");
  EXPECT_EQ(locale_region(), "NG");
  set_locale_override(std::nullopt);
  EXPECT_EQ(locale_region(), "CA");
  sim.state().current_locale = std::nullopt;
  EXPECT_EQ(system_locale(), std::nullopt);
  EXPECT_EQ(locale_region(), std::nullopt);
  use_platform_locale(nullptr);
}

// The Linux reader of the region's formats, as the running program has it.
class EnvironmentLocale final : public platform::Locale {
 public:
  std::vector<std::string> preferred_languages() const override { return {}; }
  std::optional<std::string> current_locale() const override {
    return platform::linux_impl::formats_locale_from_environment();
  }
};

TEST(AskLocale, TheLangVariableOfLinuxGivesItsRegion) {
  const EnvironmentLocale locale;
  use_platform_locale(&locale);
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MONETARY");
  ::setenv("LANG", "en_GB.UTF-8", 1);
  EXPECT_EQ(system_locale(), "en_GB");
  EXPECT_EQ(locale_region(), "GB");
  ::setenv("LANG", "C.UTF-8", 1);
  EXPECT_EQ(locale_region(), std::nullopt);
  use_platform_locale(nullptr);
}

}  // namespace
}  // namespace vireth::command::ask
