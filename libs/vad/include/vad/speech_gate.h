// Smooths a detector's raw frame decisions into speech runs: a run starts after `onset`
// consecutive speech frames and releases the buffered frames before it (up to `prefill` of them)
// together with the current one; it goes on for `hangover` non-speech frames after the last
// speech frame.
#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "vad/speech_detector.h"

namespace vireth::vad {

class SpeechGate final : public SpeechDetector {
 public:
  SpeechGate(std::unique_ptr<SpeechDetector> inner, std::size_t prefill, std::size_t hangover, std::size_t onset);

  // An error of the inner detector is passed on unchanged; the frame stays in the ring and no
  // counter changes.
  VadResult<FrameVerdict> feed_frame(std::span<const float> frame) override;
  VadResult<bool> is_speech(std::span<const float> frame) override;
  // Applies from the next speech frame on; a hangover already counting down keeps its count.
  void set_hangover(std::size_t frames) override { hangover_ = frames; }
  void reset() override;

  bool in_speech() const { return in_speech_; }

 private:
  std::unique_ptr<SpeechDetector> inner_;
  std::deque<std::vector<float>> ring_;  // oldest first, at most prefill + 1 frames
  std::vector<float> pre_roll_;
  std::size_t prefill_;
  std::size_t hangover_;
  std::size_t onset_;
  std::size_t hangover_left_ = 0;
  std::size_t onset_count_ = 0;
  bool in_speech_ = false;
};

}  // namespace vireth::vad
