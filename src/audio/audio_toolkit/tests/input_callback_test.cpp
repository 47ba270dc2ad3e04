// Input sample conversion: the five formats, channel averaging, empty and partial blocks, the
// end-of-stream handshake, a receiver that is gone, and the stream error.
#include "audio/audio_toolkit/input_callback.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/logging/log.h"

namespace vireth::audio {
namespace {

using platform::SampleFormat;

struct Harness {
  std::shared_ptr<CaptureInbox> inbox = std::make_shared<CaptureInbox>();
  std::shared_ptr<EndOfStreamRequest> stop = std::make_shared<EndOfStreamRequest>();

  std::vector<CaptureMessage> drain() {
    std::vector<CaptureMessage> out;
    while (auto m = inbox->try_recv_samples()) out.push_back(std::move(*m));
    return out;
  }
};

template <class T>
std::vector<float> convert(SampleFormat format, std::size_t channels, std::vector<T> block) {
  Harness h;
  InputCallback cb(h.inbox, h.stop, format, channels);
  cb(platform::InputBlock{block.data(), block.size()});
  auto messages = h.drain();
  EXPECT_EQ(messages.size(), 1u);
  return messages.empty() ? std::vector<float>{} : messages[0].samples;
}

TEST(InputCallback, ConvertsEachFormatAndAveragesChannels) {
  EXPECT_EQ(convert<std::int16_t>(SampleFormat::I16, 2, {16384, -16384, 32767, 32767}),
            (std::vector<float>{0.0f, 0.999969482421875f}));
  EXPECT_EQ(convert<std::uint8_t>(SampleFormat::U8, 1, {0, 128, 255}), (std::vector<float>{-1.0f, 0.0f, 0.9921875f}));
  EXPECT_EQ(convert<std::int8_t>(SampleFormat::I8, 1, {-128, 127}), (std::vector<float>{-1.0f, 0.9921875f}));
  EXPECT_EQ(convert<std::int32_t>(SampleFormat::I32, 1, {INT32_MIN, 1 << 30}), (std::vector<float>{-1.0f, 0.5f}));
  EXPECT_EQ(convert<float>(SampleFormat::F32, 3, {0.3f, 0.3f, 0.3f, 1, 2, 3, -1, -1, -1, 9}).size(), 3u);
  EXPECT_EQ(convert<float>(SampleFormat::F32, 1, {1.5f, -2.0f}), (std::vector<float>{1.5f, -2.0f}));
}

TEST(InputCallback, ShortAndEmptyBlocksSendEmptyMessagesAndZeroChannelsCountAsOne) {
  EXPECT_TRUE(convert<float>(SampleFormat::F32, 2, {0.5f}).empty());
  EXPECT_TRUE(convert<float>(SampleFormat::F32, 2, {}).empty());
  EXPECT_EQ(convert<float>(SampleFormat::F32, 0, {0.25f, 0.5f}), (std::vector<float>{0.25f, 0.5f}));
  EXPECT_FALSE(has_input_conversion(SampleFormat::I24));
  EXPECT_TRUE(has_input_conversion(SampleFormat::U8));
}

TEST(InputCallback, OneEndOfStreamPerStopRequest) {
  Harness h;
  InputCallback cb(h.inbox, h.stop, SampleFormat::F32, 1);
  std::vector<float> block(8, 0.1f);
  const platform::InputBlock b{block.data(), block.size()};
  h.stop->set();
  for (int i = 0; i < 50; ++i) cb(b);
  auto m = h.drain();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].kind, CaptureMessage::Kind::EndOfStream);
  h.stop->clear();
  cb(b);
  h.stop->set();
  cb(b);
  cb(b);
  m = h.drain();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].kind, CaptureMessage::Kind::Samples);
  EXPECT_EQ(m[0].samples.size(), 8u);
  EXPECT_EQ(m[1].kind, CaptureMessage::Kind::EndOfStream);
}

TEST(InputCallback, ANewStopRequestIsAnsweredEvenWithoutACallInBetween) {
  Harness h;
  InputCallback cb(h.inbox, h.stop, SampleFormat::F32, 1);
  std::vector<float> block(8, 0.1f);
  const platform::InputBlock b{block.data(), block.size()};
  h.stop->set();
  cb(b);
  h.stop->clear();  // the callback does not run before the next request
  h.stop->set();
  cb(b);
  cb(b);
  auto m = h.drain();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].kind, CaptureMessage::Kind::EndOfStream);
  EXPECT_EQ(m[1].kind, CaptureMessage::Kind::EndOfStream);
}

TEST(InputCallback, ReceiverGoneLogsEachFailedSendAndStreamErrorsReachTheWorker) {
  log::Capture capture;
  Harness h;
  InputCallback cb(h.inbox, h.stop, SampleFormat::F32, 1);
  h.inbox->close();
  std::vector<float> block(4, 0.0f);
  cb({block.data(), block.size()});
  cb({block.data(), block.size()});
  h.stop->set();
  cb({block.data(), block.size()});
  std::size_t failures = 0;
  for (const auto& r : capture.records(kRecorderLogTarget)) failures += r.message == "Failed to send samples";
  EXPECT_EQ(failures, 2u);

  Harness other;
  stream_error_callback(*other.inbox, "device unplugged");
  EXPECT_TRUE(capture.contains(log::Level::error, kRecorderLogTarget, "Stream error: device unplugged"));
  EXPECT_TRUE(other.inbox->stream_failed());
  EXPECT_EQ(other.inbox->wait({}), CaptureInbox::Wake::StreamFailed);
}

}  // namespace
}  // namespace vireth::audio
