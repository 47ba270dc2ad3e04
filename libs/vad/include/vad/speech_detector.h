// The interface of a frame-by-frame voice-activity detector: each 480-sample frame of 16 kHz mono
// audio is judged speech or silence, and speech comes with the samples to pass on.
//
// A detector is used by one thread at a time; its owner keeps it behind a lock when it is shared.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>

namespace vireth::vad {

inline constexpr std::size_t kFrameSamples = 480;
inline constexpr int kSampleRate = 16000;

// The result of feeding one frame: Speech with the samples to pass on (the frame itself, or at a
// speech onset the buffered pre-roll ending with it), or Silence. The samples are borrowed from
// the detector or from the caller's frame and stay valid until the detector is used again.
class FrameVerdict {
 public:
  static FrameVerdict speech(std::span<const float> samples) { return FrameVerdict(true, samples); }
  static FrameVerdict silence() { return FrameVerdict(false, {}); }
  bool is_speech() const { return speech_; }
  std::span<const float> samples() const { return samples_; }

 private:
  FrameVerdict(bool speech, std::span<const float> samples) : speech_(speech), samples_(samples) {}
  bool speech_;
  std::span<const float> samples_;
};

template <class T>
using VadResult = std::expected<T, std::string>;

class SpeechDetector {
 public:
  virtual ~SpeechDetector() = default;
  virtual VadResult<FrameVerdict> feed_frame(std::span<const float> frame) = 0;
  virtual VadResult<bool> is_speech(std::span<const float> frame) = 0;
  // The number of non-speech frames still passed after speech; detectors without a hangover
  // ignore it.
  virtual void set_hangover(std::size_t frames) = 0;
  // Forgets all history.
  virtual void reset() = 0;
};

}  // namespace vireth::vad
