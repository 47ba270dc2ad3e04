// Input sample conversion: format to float, channels averaged, one message per callback.
#include "audio/audio_toolkit/input_callback.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "core/logging/log.h"

namespace vireth::audio {

using platform::SampleFormat;

bool has_input_conversion(SampleFormat format) {
  return format == SampleFormat::F32 || format == SampleFormat::I16 || format == SampleFormat::I32 ||
         format == SampleFormat::I8 || format == SampleFormat::U8;
}

InputCallback::InputCallback(std::shared_ptr<CaptureInbox> inbox, std::shared_ptr<EndOfStreamRequest> stop_flag,
                             SampleFormat format, std::size_t channels)
    : inbox_(std::move(inbox)), stop_flag_(std::move(stop_flag)), format_(format),
      channels_(std::max<std::size_t>(channels, 1)) {}

template <class T, class Convert>
void InputCallback::convert(const T* data, std::size_t samples, Convert to_float) {
  if (channels_ == 1) {
    for (std::size_t i = 0; i < samples; ++i) buffer_.push_back(to_float(data[i]));
    return;
  }
  const float count = static_cast<float>(channels_);
  for (std::size_t at = 0; at + channels_ <= samples; at += channels_) {
    float sum = 0.0f;
    for (std::size_t c = 0; c < channels_; ++c) sum += to_float(data[at + c]);
    buffer_.push_back(sum / count);
  }
}

void InputCallback::operator()(const platform::InputBlock& block) {
  if (const std::uint64_t request = stop_flag_->current(); request != 0) {
    if (eos_sent_for_ != request) {
      inbox_->send_samples({CaptureMessage::Kind::EndOfStream, {}});
      eos_sent_for_ = request;
    }
    return;
  }
  buffer_.clear();
  buffer_.reserve(block.samples / channels_);
  const std::size_t n = block.data ? block.samples : 0;
  switch (format_) {
    case SampleFormat::F32:
      convert(static_cast<const float*>(block.data), n, [](float x) { return x; });
      break;
    case SampleFormat::I16:
      convert(static_cast<const std::int16_t*>(block.data), n,
              [](std::int16_t x) { return static_cast<float>(x) / 32768.0f; });
      break;
    case SampleFormat::I32:
      convert(static_cast<const std::int32_t*>(block.data), n,
              [](std::int32_t x) { return static_cast<float>(x) * 0x1p-31f; });
      break;
    case SampleFormat::I8:
      convert(static_cast<const std::int8_t*>(block.data), n,
              [](std::int8_t x) { return static_cast<float>(x) / 128.0f; });
      break;
    case SampleFormat::U8:
      convert(static_cast<const std::uint8_t*>(block.data), n, [](std::uint8_t x) {
        return static_cast<float>(static_cast<std::int8_t>(x ^ 0x80)) / 128.0f;
      });
      break;
    default:
      break;  // the recorder builds no stream for other formats
  }
  if (!inbox_->send_samples({CaptureMessage::Kind::Samples, std::vector<float>(buffer_.begin(), buffer_.end())}))
    VIRETH_ERROR(kRecorderLogTarget, "Failed to send samples");
}

void stream_error_callback(CaptureInbox& inbox, std::string_view error) {
  VIRETH_ERROR(kRecorderLogTarget, "Stream error: {}", error);
  inbox.report_stream_failure();
}

}  // namespace vireth::audio
