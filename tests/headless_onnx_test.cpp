// The headless decode of a whole recording on an ONNX engine: one call in the selected language,
// whatever the stored-path switches say, its text as the engine gave it, and its failure with the
// engine family's message.
#include <gtest/gtest.h>

#include "lib/headless.h"
#include "managers/transcription/tests/fixture.h"
#include "managers/transcription/tests/scripted_onnx_engine.h"

namespace vireth::shell {
namespace {

using transcription::testing::ScriptedOnnxEngine;

TEST(HeadlessDecode, AnOnnxEngineDecodesTheWholeRecordingInOneCall) {
  transcription::testing::TranscriptionEnv env;
  env.update([](settings::AppSettings& s) { s.selected_language = "zh-Hant"; });
  auto& manager = env.make();
  auto engine = std::make_shared<ScriptedOnnxEngine>();
  engine->text = "ready when you are";
  {
    auto slot = manager.lock_engine();
    *slot = transcription::OnnxModel{catalog::EngineType::Cohere, {}, engine};
  }
  const std::vector<float> samples(24000, 0.1f);
  for (const auto& [windows, pieces] : {std::pair{false, false}, std::pair{true, false}, std::pair{false, true}}) {
    SCOPED_TRACE(::testing::Message() << "windows stored " << windows << ", pieces stored " << pieces);
    engine->calls.clear();
    const auto text = transcribe_with_stitching(manager, samples, windows, pieces);
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_EQ(*text, "ready when you are");
    EXPECT_EQ(engine->calls, std::vector<std::string>{"cohere language=zh samples=24000"});
    EXPECT_EQ(engine->given, samples.data());
  }

  engine->error = "decoder session failed";
  EXPECT_EQ(transcribe_with_stitching(manager, samples, false, false).error(),
            "Cohere transcription failed: decoder session failed");
  EXPECT_TRUE(manager.lock_engine()->has_value());  // the engine stays loaded for the next run
}

}  // namespace
}  // namespace vireth::shell
