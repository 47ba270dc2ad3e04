// Tests of the English dictation test on a record.
#include <gtest/gtest.h>

#include "core/decode_config/decode_config.h"
#include "core/settings/english.h"

namespace vireth::settings {
namespace {

bool english(std::string model, std::string language) {
  AppSettings s;
  s.selected_model = std::move(model);
  s.selected_language = std::move(language);
  return is_english_dictation(s);
}

TEST(EnglishDictation, FromTheLanguageOrTheCodeTheModelGets) {
  const struct {
    std::string_view model, language;
    bool english;
  } cases[] = {
      {"unknown", "en", true},       {"unknown", "EN", true},     {"unknown", "en-GB", true},
      {"unknown", "en_US", true},    {"unknown", "", false},      {"unknown", "auto", false},
      {"unknown", "eng", false},     {"unknown", "english", false}, {"unknown", "fr-CA", false},
      {"unknown", "e-n", false},     {"unknown", "enx", false},
      {decode_config::kEnglishModel, "de", true},      // lists only "en": the model gets "en"
      {decode_config::kStreamingModel, "de", false},   // the streaming list: the setting as it is
      {decode_config::kStreamingModel, "en-AU", true},
      {decode_config::kExtendedModel, "auto", false},  // detects languages: "auto"
  };
  for (const auto& c : cases) EXPECT_EQ(english(std::string(c.model), std::string(c.language)), c.english) << c.model << " " << c.language;
}

}  // namespace
}  // namespace vireth::settings
