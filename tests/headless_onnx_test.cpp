// The headless decode of a whole recording on an ONNX engine: one call in the selected language,
// whatever the stored-path switches say, its text as the engine gave it, and its failure with the
// engine family's message.
#include <gtest/gtest.h>

#include "transcription/session_switches/session_switches.h"
#include "transcription/transcription_manager/recording_driver.h"
#include "transcription/transcription_manager/tests/fixture.h"
#include "transcription/transcription_manager/tests/scripted_onnx_engine.h"

namespace vireth::shell {
namespace {

using transcription::testing::ScriptedOnnxEngine;

TEST(HeadlessDecode, AnOnnxEngineDecodesTheWholeRecordingInOneCall) {
  transcription::testing::TranscriptionEnv env;
  const auto id = env.add_model("loaded");
  env.update([&](settings::AppSettings& s) {
    s.selected_model = id;
    s.selected_language = "zh-Hant";
  });
  auto& manager = env.make();
  // The headless run loads its model before it decodes; the ONNX engine then takes the slot.
  ASSERT_TRUE(manager.load_model(id).has_value());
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
    actions::publish_stored_audio_mode(windows, pieces);
    const auto text = transcription::transcribe_with_stitching(manager, samples);
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_EQ(*text, "ready when you are");
    EXPECT_EQ(engine->calls, std::vector<std::string>{"cohere language=zh samples=24000"});
    EXPECT_EQ(engine->given, samples.data());
  }

  actions::publish_stored_audio_mode(false, false);
  engine->error = "decoder session failed";
  EXPECT_EQ(transcription::transcribe_with_stitching(manager, samples).error(),
            "Cohere transcription failed: decoder session failed");
  EXPECT_TRUE(manager.lock_engine()->has_value());  // the engine stays loaded for the next run
}

}  // namespace
}  // namespace vireth::shell
