// The neural voice-activity detector: version 4 of the Silero VAD model run on the ONNX executor,
// one step per 480-sample frame, with its two recurrent states carried from frame to frame until
// reset. A frame is speech when the model's probability is strictly above the threshold.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "vad/speech_detector.h"

namespace vonnx {
class Session;
}

namespace vireth::vad {

class SileroVad final : public SpeechDetector {
 public:
  // Loads the model with one thread and the layout optimisation level. Failure:
  // "Failed to create VAD: <the executor's description of the failed step>".
  static VadResult<std::unique_ptr<SileroVad>> create(const std::filesystem::path& model, float threshold);
  ~SileroVad() override;
  SileroVad(const SileroVad&) = delete;
  SileroVad& operator=(const SileroVad&) = delete;

  // A frame of another length than 480: "expected 480 samples, got <n>"; a failed model step:
  // "Silero VAD error: <cause>".
  VadResult<FrameVerdict> feed_frame(std::span<const float> frame) override;
  VadResult<bool> is_speech(std::span<const float> frame) override;
  void set_hangover(std::size_t) override {}
  void reset() override;

  // One model step: the speech probability of the frame (exactly 480 samples); advances the state.
  VadResult<float> probability(std::span<const float> frame);

  float threshold() const { return threshold_; }

 private:
  static constexpr std::size_t kStateValues = 128;  // shape [2, 1, 64]
  SileroVad(std::unique_ptr<vonnx::Session> session, float threshold);

  std::unique_ptr<vonnx::Session> session_;
  std::array<float, kStateValues> h_{};
  std::array<float, kStateValues> c_{};
  std::int64_t sample_rate_ = kSampleRate;
  float threshold_;
};

}  // namespace vireth::vad
