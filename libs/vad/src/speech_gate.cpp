// The speech gate: onset counting, pre-roll release and hangover over an inner detector.
#include "vad/speech_gate.h"

namespace vireth::vad {

SpeechGate::SpeechGate(std::unique_ptr<SpeechDetector> inner, std::size_t prefill, std::size_t hangover,
                       std::size_t onset)
    : inner_(std::move(inner)), prefill_(prefill), hangover_(hangover), onset_(onset) {
  pre_roll_.reserve((prefill + 1) * kFrameSamples);
}

VadResult<FrameVerdict> SpeechGate::feed_frame(std::span<const float> frame) {
  if (ring_.size() >= prefill_ + 1) {
    std::vector<float> reused = std::move(ring_.front());
    ring_.pop_front();
    reused.assign(frame.begin(), frame.end());
    ring_.push_back(std::move(reused));
  } else {
    ring_.emplace_back(frame.begin(), frame.end());
  }

  auto speech = inner_->is_speech(frame);
  if (!speech) return std::unexpected(speech.error());

  if (in_speech_) {
    if (*speech) {
      hangover_left_ = hangover_;
      return FrameVerdict::speech(frame);
    }
    if (hangover_left_ > 0) {
      --hangover_left_;
      return FrameVerdict::speech(frame);
    }
    in_speech_ = false;
    return FrameVerdict::silence();
  }

  if (!*speech) {
    onset_count_ = 0;
    return FrameVerdict::silence();
  }
  ++onset_count_;
  if (onset_count_ < onset_) return FrameVerdict::silence();
  in_speech_ = true;
  hangover_left_ = hangover_;
  onset_count_ = 0;
  pre_roll_.clear();
  for (const auto& f : ring_) pre_roll_.insert(pre_roll_.end(), f.begin(), f.end());
  return FrameVerdict::speech(pre_roll_);
}

VadResult<bool> SpeechGate::is_speech(std::span<const float> frame) {
  auto verdict = feed_frame(frame);
  if (!verdict) return std::unexpected(verdict.error());
  return verdict->is_speech();
}

void SpeechGate::reset() {
  inner_->reset();
  ring_.clear();
  pre_roll_.clear();
  hangover_left_ = 0;
  onset_count_ = 0;
  in_speech_ = false;
}

}  // namespace vireth::vad
