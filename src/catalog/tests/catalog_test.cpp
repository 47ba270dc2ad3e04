// Tests of the catalogue look-ups the settings rely on and of the engine choice names.
#include <gtest/gtest.h>

#include "catalog/catalog.h"
#include "catalog/engine.h"

namespace vireth::catalog {
namespace {

TEST(CatalogLookups, LegacyPathsAndPreference) {
  EXPECT_EQ(catalog_model_for_legacy_path("whisper-large-v3-turbo/ggml-model.bin"),
            "vireth/whisper-large-v3-turbo/whisper-large-v3-turbo-Q8_0.gguf");
  EXPECT_EQ(catalog_model_for_legacy_path("whisper-large-v3-turbo/a/b"), std::nullopt);
  EXPECT_EQ(catalog_model_for_legacy_path("whisper-large-v3-turbo/"), std::nullopt);
  EXPECT_EQ(catalog_model_for_legacy_path("turbo"), std::nullopt);
  EXPECT_FALSE(catalog_knows_model("someone/unknown-gguf/unknown.gguf"));
  EXPECT_EQ(catalog_preferred_model().id, "vireth/parakeet-unified-en-0.6b/parakeet-unified-en-0.6b-Q8_0.gguf");
  ASSERT_NE(catalog_model_by_id("vireth/parakeet-tdt_ctc-110m/parakeet-tdt_ctc-110m-Q8_0.gguf"), nullptr);
  EXPECT_EQ(catalog_model_by_id("nope"), nullptr);
}

TEST(SpeechEngineChoiceNames, ReadAndWrite) {
  SpeechEngineChoice c{};
  ASSERT_TRUE(read_value(wire::Json("many_languages_extended"), c));
  EXPECT_EQ(c, SpeechEngineChoice::ManyLanguagesExtended);
  EXPECT_EQ(write_value(SpeechEngineChoice::EnglishLight, wire::FloatForm::page), "english_light");
  EXPECT_EQ(read_value(wire::Json("English"), c).error(),
            "unknown variant `English`, expected one of `automatic`, `english`, `english_light`, "
            "`many_languages`, `many_languages_extended`, `custom`");
}

}  // namespace
}  // namespace vireth::catalog
