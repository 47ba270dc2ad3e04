// The ONNX loader's dispatch by family on the scripted model folders the build writes, the
// accelerator preference every session creation reads, and the families' log records arriving in
// the program's log.
#include <fstream>

#include <gtest/gtest.h>

#include "core/logging/log.h"
#include "onnx-speech/onnx/session.h"
#include "test_fixtures.h"
#include "transcription/transcription_manager/onnx_engines.h"
#include "transcription/transcription_manager/onnx_pass.h"

namespace vireth::transcription {
namespace {

using catalog::EngineType;
using onnx_speech::OrtAccelerator;

std::filesystem::path scripted_folder(const std::string& family) {
  return test_fixtures::binary_dir() / "onnx-speech-fixtures" / "scripted" / family;
}

std::string expected_text(const std::filesystem::path& folder) {
  std::ifstream file(folder / "text.txt");
  std::string line;
  std::getline(file, line);
  return line;
}

TEST(OnnxEngines, EachBuiltFamilyLoadsAndTranscribesItsFolder) {
  forward_onnx_logs();
  struct Case {
    EngineType family;
    std::string folder;
  } cases[] = {{EngineType::SenseVoice, "sense_voice"},
               {EngineType::GigaAM, "gigaam"},
               {EngineType::Parakeet, "parakeet"},
               {EngineType::Moonshine, "moonshine"},
               {EngineType::Canary, "canary"},
               {EngineType::Cohere, "cohere"},
               {EngineType::MoonshineStreaming, "moonshine_streaming"}};
  const std::vector<float> one_second(16000, 0.01f);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const auto folder = scripted_folder(c.folder);
    auto model = load_onnx_model(c.family, folder);
    ASSERT_TRUE(model.has_value()) << model.error();
    EXPECT_EQ(model->family, c.family);
    ASSERT_TRUE(model->engine);
    auto text = onnx_recording_pass(*model, one_second, "en", false);
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_EQ(*text, expected_text(folder));
    // Another family's folder does not load as this one.
    const auto other = c.family == EngineType::Parakeet ? scripted_folder("gigaam") : scripted_folder("parakeet");
    EXPECT_FALSE(load_onnx_model(c.family, other).has_value());
  }

  const auto gigaam = load_onnx_model(EngineType::GigaAM, scripted_folder("gigaam"));
  EXPECT_EQ(gigaam->gigaam_min_samples, 320u);
  const auto moonshine = load_onnx_model(EngineType::Moonshine, scripted_folder("moonshine"));
  EXPECT_EQ(moonshine->moonshine_variant, 7);
  const auto canary = load_onnx_model(EngineType::Canary, scripted_folder("canary"));
  EXPECT_FALSE(canary->canary_inverse_text_normalisation);
  const auto streaming = load_onnx_model(EngineType::MoonshineStreaming, scripted_folder("gigaam"));
  ASSERT_FALSE(streaming.has_value());
  EXPECT_EQ(streaming.error(), "model not found: " + (scripted_folder("gigaam") / "streaming_config.json").string());
  EXPECT_EQ(load_onnx_model(EngineType::TranscribeCpp, scripted_folder("gigaam")).error(), "the model is not an ONNX model");
  auto missing = load_onnx_model(EngineType::SenseVoice, scripted_folder("nothing-here"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "model not found: " + (scripted_folder("nothing-here") / "model.onnx").string());
}

TEST(OnnxEngines, TheAcceleratorIsTheSharedByteAndSessionsWarnIntoTheLog) {
  forward_onnx_logs();
  struct Case {
    OrtAccelerator accelerator;
    std::string name;
    std::string warning;  // "" when none
  } cases[] = {
      {OrtAccelerator::Auto, "CPU", ""},
      {OrtAccelerator::Cpu, "CPU", ""},
      {OrtAccelerator::Cuda, "CUDA", "Accelerator set to CUDA but ort-cuda feature is not enabled; falling back to CPU"},
      {OrtAccelerator::DirectMl, "DirectML",
       "Accelerator set to DirectML but ort-directml feature is not enabled; falling back to CPU"},
      {OrtAccelerator::Rocm, "ROCm", "Accelerator set to ROCm but ort-rocm feature is not enabled; falling back to CPU"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_onnx_accelerator(c.accelerator);
    EXPECT_EQ(onnx_speech::ORT_ACCELERATOR.load(), static_cast<std::uint8_t>(c.accelerator));
    EXPECT_EQ(onnx_accelerator_name(onnx_accelerator()), c.name);
    log::Capture capture;
    ASSERT_TRUE(load_onnx_model(EngineType::GigaAM, scripted_folder("gigaam")).has_value());
    const auto warnings = capture.records("onnx_speech::onnx::session");
    std::vector<std::string> seen;
    for (const auto& r : warnings)
      if (r.level == log::Level::warn && r.message.starts_with("Accelerator")) seen.push_back(r.message);
    EXPECT_EQ(seen, c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
    EXPECT_TRUE(capture.contains(log::Level::info, "onnx_speech::onnx::gigaam", "Loaded vocabulary with 5 tokens, blank_idx=4"));
  }
  onnx_speech::ORT_ACCELERATOR.store(7);
  EXPECT_EQ(onnx_accelerator(), OrtAccelerator::Rocm);
  set_onnx_accelerator(OrtAccelerator::Auto);
}

}  // namespace
}  // namespace vireth::transcription
