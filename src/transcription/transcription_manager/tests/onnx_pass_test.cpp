// The whole-recording decode on each ONNX family: what the engine is given (the whole recording
// in one call, the token limit, the language and options), the text taken, the failure with the
// family's prefix, no progress reports, and the language and piece-joining rules.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "transcription/transcription_manager/onnx_pass.h"
#include "transcription/transcription_manager/tests/scripted_onnx_engine.h"
#include "transcription/whole_pass/decode_progress.h"

namespace vireth::transcription {
namespace {

using catalog::EngineType;
using testing::ScriptedOnnxEngine;

struct Decode {
  std::shared_ptr<ScriptedOnnxEngine> engine = std::make_shared<ScriptedOnnxEngine>();
  OnnxModel model;
  std::vector<double> progress;

  explicit Decode(EngineType family) {
    model.family = family;
    model.engine = engine;
  }
  std::expected<std::string, std::string> run(const std::vector<float>& samples, std::string_view language = "auto",
                                              bool translate = false) {
    return whole_pass::with_decode_progress([&](double f) { progress.push_back(f); },
                                            [&] { return onnx_recording_pass(model, samples, language, translate); });
  }
};

TEST(OnnxPass, EachFamilyDecodesTheWholeRecordingInOneCall) {
  struct Case {
    EngineType family;
    std::size_t samples;
    std::string language;
    bool translate;
    std::string call;  // empty: no call at all
    std::string text;
  };
  const std::vector<Case> cases = {
      {EngineType::Parakeet, 48000, "en", false, "parakeet samples=48000", "recognised"},
      {EngineType::Moonshine, 16000, "en", false, "moonshine max_tokens=6 samples=16000", "recognised"},
      {EngineType::Moonshine, 24001, "en", false, "moonshine max_tokens=10 samples=24001", "recognised"},  // variant 0: ceil(1.5 × 6)
      {EngineType::SenseVoice, 32000, "ja", false, "sense-voice language=ja itn=true samples=32000", "recognised"},
      {EngineType::SenseVoice, 32000, "zh-Hant", false, "sense-voice language=zh itn=true samples=32000", "recognised"},
      {EngineType::SenseVoice, 32000, "de", false, "sense-voice language=auto itn=true samples=32000", "recognised"},
      {EngineType::GigaAM, 1599, "ru", false, "", ""},  // below the model's 1,600 samples: no features, no call
      {EngineType::GigaAM, 1600, "ru", false, "gigaam samples=1600", "recognised"},
      {EngineType::Canary, 16000, "auto", true, "canary en->en pnc=true itn=true max_tokens=1024 samples=16000", "recognised"},
      {EngineType::Canary, 16000, "de", true, "canary de->en pnc=true itn=true max_tokens=1024 samples=16000", "recognised"},
      {EngineType::Canary, 16000, "de", false, "canary de->de pnc=true itn=true max_tokens=1024 samples=16000", "recognised"},
      {EngineType::Cohere, 16000, "auto", false, "cohere language=en samples=16000", "recognised"},
      {EngineType::Cohere, 16000, "zh-Hans", false, "cohere language=zh samples=16000", "recognised"},
      {EngineType::Cohere, 16000, "", false, "cohere language= samples=16000", "recognised"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} samples, language '{}'", catalog::engine_type_name(c.family), c.samples, c.language));
    Decode d(c.family);
    d.model.gigaam_min_samples = 1600;
    d.model.canary_inverse_text_normalisation = true;
    const std::vector<float> samples(c.samples, 0.1f);
    const auto text = d.run(samples, c.language, c.translate);
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_EQ(*text, c.text);
    if (c.call.empty()) {
      EXPECT_TRUE(d.engine->calls.empty());
    } else {
      EXPECT_EQ(d.engine->calls, std::vector<std::string>{c.call});
      EXPECT_EQ(d.engine->given, samples.data());  // the recording itself, neither copied nor cut
    }
    EXPECT_TRUE(d.progress.empty());
  }
}

TEST(OnnxPass, MoonshineTokenLimitFollowsTheVariant) {
  const std::vector<std::tuple<std::size_t, std::uint8_t, std::optional<std::uint64_t>>> cases = {
      {16000, 0, 6}, {16000, 1, 13}, {16000, 5, 8}, {16000, 8, 6}, {16001, 1, 14}, {0, 4, 0}, {16000, 9, std::nullopt},
  };
  for (const auto& [samples, variant, limit] : cases) EXPECT_EQ(moonshine_token_limit(samples, variant), limit) << samples << " " << int(variant);

  Decode d(EngineType::Moonshine);
  d.model.moonshine_variant = 9;
  EXPECT_EQ(d.run(std::vector<float>(16000)).error(), "Moonshine transcription failed: unknown model variant 9");
  EXPECT_TRUE(d.engine->calls.empty());
}

TEST(OnnxPass, StreamingMoonshineJoinsItsPieces) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"<s>", "\u2581the", "\u2581we", "ather", "</s>"}, "the weather"},
      {{"\u2581a", "<0x2C>", "\u2581b", "<|endoftext|>"}, "a b"},  // every bracketed piece longer than two is left out
      {{"\u2581x", "<>", "\u2581<y"}, "x<> <y"},                    // too short, or not closed: kept
      {{"\u2581\u2581", "\t"}, ""},
      {{"\u2581a", "\xE2\x96", "\u2581b"}, "a\uFFFD b"},  // the bytes read as UTF-8
      {{}, ""},
  };
  for (const auto& [pieces, text] : cases) {
    EXPECT_EQ(join_streaming_pieces(pieces), text) << fmt::format("{}", fmt::join(pieces, "|"));
  }
  Decode d(EngineType::MoonshineStreaming);
  d.engine->pieces = {"<s>", "\u2581hello", "\u2581there", "</s>"};
  EXPECT_EQ(d.run(std::vector<float>(8000)).value(), "hello there");
  EXPECT_EQ(d.engine->calls, std::vector<std::string>{"moonshine-streaming samples=8000"});
  EXPECT_TRUE(d.progress.empty());
}

TEST(OnnxPass, FailuresCarryTheFamilyPrefixAndTheEnginesText) {
  const std::vector<std::pair<EngineType, std::string>> cases = {
      {EngineType::Parakeet, "Parakeet transcription failed: "},
      {EngineType::Moonshine, "Moonshine transcription failed: "},
      {EngineType::MoonshineStreaming, "Moonshine streaming transcription failed: "},
      {EngineType::SenseVoice, "SenseVoice transcription failed: "},
      {EngineType::GigaAM, "GigaAM transcription failed: "},
      {EngineType::Canary, "Canary transcription failed: "},
      {EngineType::Cohere, "Cohere transcription failed: "},
  };
  for (const auto& [family, prefix] : cases) {
    SCOPED_TRACE(std::string(catalog::engine_type_name(family)));
    Decode d(family);
    d.engine->error = "session run failed";
    EXPECT_EQ(d.run(std::vector<float>(16000)).error(), prefix + "session run failed");
    EXPECT_EQ(d.engine->calls.size(), 1u);
    EXPECT_TRUE(d.progress.empty());
  }
}

TEST(OnnxPass, EngineRefusalsPassThroughUncut) {
  Decode none(EngineType::Parakeet);
  none.engine->text = std::nullopt;
  EXPECT_EQ(none.run(std::vector<float>(16000)).error(), "Parakeet transcription failed: No transcription result returned");

  // A Moonshine recording over 64 s goes to the engine whole; its refusal ends the decode.
  Decode longer(EngineType::Moonshine);
  longer.engine->error = "Audio duration must be between 0.1s and 64s, got 65.00s";
  EXPECT_EQ(longer.run(std::vector<float>(65 * 16000)).error(),
            "Moonshine transcription failed: Audio duration must be between 0.1s and 64s, got 65.00s");
  EXPECT_EQ(longer.engine->calls, std::vector<std::string>{"moonshine max_tokens=390 samples=1040000"});
}

TEST(OnnxPass, LanguageRules) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      // language, SenseVoice, Cohere
      {"auto", "auto", "en"}, {"zh-Hans", "zh", "zh"}, {"zh-Hant", "zh", "zh"}, {"zh", "zh", "zh"},
      {"en", "en", "en"},     {"ja", "ja", "ja"},      {"ko", "ko", "ko"},      {"yue", "yue", "yue"},
      {"fr", "auto", "fr"},   {"", "auto", ""},
  };
  for (const auto& [language, sense_voice, cohere] : cases) {
    EXPECT_EQ(sense_voice_language(language), sense_voice) << language;
    EXPECT_EQ(cohere_language(language), cohere) << language;
  }
  const std::vector<std::tuple<std::string, bool, std::string, std::string>> canary = {
      {"auto", false, "en", "en"}, {"auto", true, "en", "en"}, {"fr", false, "fr", "fr"}, {"fr", true, "fr", "en"},
      {"zh-Hans", false, "zh-Hans", "zh-Hans"},
  };
  for (const auto& [language, translate, source, target] : canary) {
    const auto o = canary_options(language, translate, false);
    EXPECT_EQ(o.source_language, source) << language << translate;
    EXPECT_EQ(o.target_language, target) << language << translate;
    EXPECT_FALSE(o.inverse_text_normalisation);
  }
}

}  // namespace
}  // namespace vireth::transcription
