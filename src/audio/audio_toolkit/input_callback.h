// The input stream's callbacks, run on the audio layer's thread: each block of interleaved
// samples in the device's format becomes one message of mono 32-bit float samples at the device
// rate for the capture worker; while the worker asks the stream to stop, nothing but one
// end-of-stream message is sent. The error callback logs the failure and tells the worker that
// the stream has ended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "audio/audio_toolkit/capture_inbox.h"
#include "platform/audio.h"

namespace vireth::audio {

inline constexpr std::string_view kRecorderLogTarget = "vireth_app_lib::audio_toolkit::audio::recorder";

// One sample converted to float: F32 unchanged, I16 / 32768, I32 × 2^-31, I8 / 128, U8 (x − 128)
// / 128. Other formats have no conversion.
bool has_input_conversion(platform::SampleFormat format);

class InputCallback {
 public:
  // `format` must have a conversion; a channel count of 0 is taken as 1.
  InputCallback(std::shared_ptr<CaptureInbox> inbox, std::shared_ptr<EndOfStreamRequest> stop_flag,
                platform::SampleFormat format, std::size_t channels);

  void operator()(const platform::InputBlock& block);

 private:
  template <class T, class Convert>
  void convert(const T* data, std::size_t samples, Convert to_float);

  std::shared_ptr<CaptureInbox> inbox_;
  std::shared_ptr<EndOfStreamRequest> stop_flag_;
  platform::SampleFormat format_;
  std::size_t channels_;
  std::vector<float> buffer_;
  std::uint64_t eos_sent_for_ = 0;  // the stop request last answered with EndOfStream
};

// Logs "Stream error: <error>" and reports the failure to the worker's inbox.
void stream_error_callback(CaptureInbox& inbox, std::string_view error);

}  // namespace vireth::audio
