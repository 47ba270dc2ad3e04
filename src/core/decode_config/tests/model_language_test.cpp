// Tests of the language code handed to a model.
#include <gtest/gtest.h>

#include "core/catalog/catalog.h"
#include "core/decode_config/decode_config.h"
#include "core/decode_config/model_language.h"

namespace vireth::decode_config {
namespace {

TEST(ModelLanguage, Rules) {
  const auto& streaming = catalog::catalog_model_by_id(kStreamingModel)->languages;
  const std::vector<std::string_view> none, en{"en"}, zh_ja{"zh-Hans", "ja"}, pt{"pt-BR", "en"};
  const struct {
    std::string_view setting;
    const std::vector<std::string_view>& list;
    bool detects;
    std::string expected;
  } cases[] = {
      {"fr", none, false, "fr"},           {"auto", none, false, "auto"},
      {"de", streaming, true, "auto"},     {"zh-Hant", streaming, true, "zh-Hant"},
      {"fr", en, false, "en"},             {"auto", en, false, "en"},
      {"en-US", en, false, "en"},          {"pt", pt, false, "pt-BR"},
      {"auto", zh_ja, false, "zh"},        {"zh-Hant", zh_ja, false, "zh-Hant"},
      {"EN", zh_ja, false, "zh"},          {"EN", en, true, "auto"},
      {"de", streaming, false, "de"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_model_language(c.setting, c.list, c.detects), c.expected) << c.setting;
  EXPECT_FALSE(matches_streaming_model_languages(streaming, false));
  EXPECT_FALSE(matches_streaming_model_languages(none, true));
  std::vector<std::string_view> doubled(streaming.begin(), streaming.end());
  doubled.push_back(streaming.front());
  EXPECT_TRUE(matches_streaming_model_languages(doubled, true));  // compared as sets
}

}  // namespace
}  // namespace vireth::decode_config
