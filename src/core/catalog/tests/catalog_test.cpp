// Tests of the shipped catalogue, the document rules of the parser, and the look-ups the
// settings rely on.
#include <gtest/gtest.h>

#include "core/catalog/catalog.h"
#include "core/catalog/engine.h"

namespace vireth::catalog {
namespace {

TEST(ShippedCatalogue, FourModelsInOrderWithTheirFiles) {
  const auto entries = catalog_entries();
  ASSERT_EQ(entries.size(), 4u);
  const struct {
    std::string_view id;
    std::string_view name;
    std::uint64_t size;
    std::size_t languages;
    std::optional<std::uint32_t> rank;
    bool auto_select;
    float accuracy;
  } expected[] = {
      {"vireth/parakeet-unified-en-0.6b/parakeet-unified-en-0.6b-Q8_0.gguf", "Parakeet Unified EN 0.6B", 731357568, 1, 1, true, 0.90f},
      {"vireth/nemotron-3.5-asr-streaming-0.6b/nemotron-3.5-asr-streaming-0.6b-Q8_0.gguf", "Nemotron Streaming 3.5", 751094240, 28, 2, true, 0.82f},
      {"vireth/parakeet-tdt_ctc-110m/parakeet-tdt_ctc-110m-Q8_0.gguf", "Parakeet TDT-CTC 110M", 135373280, 1, std::nullopt, false, 0.85f},
      {"vireth/whisper-large-v3-turbo/whisper-large-v3-turbo-Q8_0.gguf", "Whisper Large v3 Turbo", 886381760, 100, std::nullopt, true, 0.87f},
  };
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& e = entries[i];
    SCOPED_TRACE(e.id);
    EXPECT_EQ(e.id, expected[i].id);
    EXPECT_EQ(e.name, expected[i].name);
    ASSERT_NE(select_catalog_file(e), nullptr);
    EXPECT_EQ(select_catalog_file(e)->size_bytes, expected[i].size);
    EXPECT_EQ(e.languages.size(), expected[i].languages);
    EXPECT_EQ(e.recommended_rank, expected[i].rank);
    EXPECT_EQ(recommended_rank(e.id), expected[i].rank);
    EXPECT_EQ(e.auto_select, expected[i].auto_select);
    EXPECT_FLOAT_EQ(e.accuracy_score, expected[i].accuracy);
    EXPECT_FALSE(e.coming_soon);
    EXPECT_EQ(e.engine_type, EngineType::TranscribeCpp);
  }
  EXPECT_EQ(entries[1].languages[18], "nb");
  EXPECT_EQ(entries[3].languages.back(), "yue");
  EXPECT_TRUE(entries[3].translate && entries[3].lang_detect && !entries[3].streaming);
  EXPECT_EQ(entries[0].legacy_repo, "velto-computer/parakeet-unified-en-0.6b-gguf");
  EXPECT_FLOAT_EQ(entries[0].speed_score, 0.79f);
}

std::string model_json(std::string_view extra, std::string_view files = R"([{"filename":"a.gguf","quant":"Q8_0","size_bytes":5}])",
                       std::string_view platforms = R"("platforms":["macos"],)") {
  return std::string(R"({"id":"vireth/a","name":"A","description":"d","languages":["en"],)") +
         R"("capabilities":{"streaming":true,"translate":false,"lang_detect":false,"timestamps":"token"},)" +
         std::string(platforms) + R"("files":)" + std::string(files) + std::string(extra) + "}";
}

std::expected<std::vector<CatalogEntry>, std::string> parse_one(const std::string& model, std::string_view top = "") {
  return parse_catalog(R"({"catalog_version":2,)" + std::string(top) + R"("models":[)" + model + "]}");
}

TEST(CatalogueDocument, ChosenFileDefaultsAndScores) {
  auto two_files = parse_one(model_json(R"(,"default_quant":"F16","speed_score":79)",
                                        R"([{"filename":"a-q4.gguf","quant":"Q4_0","size_bytes":3,"sha256":"ab","url":"https://h/x"},)"
                                        R"({"filename":"a-q8.gguf","quant":"Q8_0","size_bytes":5}])"));
  ASSERT_TRUE(two_files) << two_files.error();
  const auto& e = two_files->front();
  EXPECT_EQ(e.id, "vireth/a/a-q4.gguf");  // no file of the default quantisation: the first
  EXPECT_EQ(e.url, "https://h/x");
  EXPECT_EQ(e.sha256, "ab");
  EXPECT_FLOAT_EQ(e.speed_score, 0.79f);
  EXPECT_EQ(e.accuracy_score, 0.0f);
  EXPECT_TRUE(e.auto_select);
  EXPECT_FALSE(e.recommended);

  auto no_files = parse_one(model_json("", "[]"));
  ASSERT_TRUE(no_files);
  EXPECT_EQ(no_files->front().id, "vireth/a/");
  EXPECT_EQ(no_files->front().url, "");
  EXPECT_EQ(no_files->front().sha256, std::nullopt);
  EXPECT_EQ(select_catalog_file(no_files->front()), nullptr);

  auto matched = parse_one(model_json(R"(,"default_quant":"Q8_0","auto_select":false,"recommended":true,"unknown":1)",
                                      R"([{"filename":"a-q4.gguf","quant":"Q4_0","size_bytes":3},{"filename":"a-q8.gguf","quant":"Q8_0","size_bytes":5}])"),
                           R"("extra":{"x":1},)");
  ASSERT_TRUE(matched) << matched.error();
  EXPECT_EQ(matched->front().id, "vireth/a/a-q8.gguf");
  EXPECT_FALSE(matched->front().auto_select);
  EXPECT_TRUE(matched->front().recommended);
}

TEST(CatalogueDocument, PlatformsMatchMacosExactly) {
  const struct {
    std::string_view platforms;
    bool coming_soon;
  } cases[] = {{R"("platforms":["linux","macos"],)", false}, {R"("platforms":["MacOS"],)", true},
               {R"("platforms":[" macos"],)", true}, {R"("platforms":[],)", true}};
  for (const auto& c : cases) {
    auto parsed = parse_one(model_json("", R"([])", c.platforms));
    ASSERT_TRUE(parsed) << c.platforms;
    EXPECT_EQ(parsed->front().coming_soon, c.coming_soon) << c.platforms;
  }
}

TEST(CatalogueDocument, ErrorsNameTheKey) {
  EXPECT_EQ(parse_one(model_json("", "[]", "")).error(), "missing field `platforms`");
  EXPECT_EQ(parse_catalog(R"({"models":[],"models":[]})").error(), "duplicate field `models`");
  EXPECT_EQ(parse_one(model_json(R"(,"name":"B")")).error(), "duplicate field `name`");
  EXPECT_EQ(parse_catalog(R"({"catalog_version":2})").error(), "missing field `models`");
  EXPECT_FALSE(parse_catalog(R"({"models":[]} x)"));
  EXPECT_TRUE(parse_catalog(" \t\r\n{\"models\":[]}\n"));
  EXPECT_EQ(parse_one(model_json("", R"([{"filename":"a","quant":"Q8_0"}])")).error(), "missing field `size_bytes`");
}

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
  const auto* whisper = catalog_model_by_id("vireth/whisper-large-v3-turbo/whisper-large-v3-turbo-Q8_0.gguf");
  ASSERT_NE(whisper, nullptr);
  EXPECT_TRUE(whisper->detects_language && whisper->offered_here);
  EXPECT_EQ(whisper->languages.size(), 100u);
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
