// The live stream's control: the channel into the live stream worker, which the audio capture
// feeds with every captured block while the stream is active, and which the dictation pipeline
// takes at the stop to finalise or reset the stream. Every member may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/runtime/channel.h"

namespace vireth::transcription {

// Asks the worker to finalise; the reply carries the final text, or none.
struct StreamFinalize {
  std::shared_ptr<runtime::Channel<std::optional<std::string>>> reply;
};
struct StreamReset {};
// One message on the worker's channel: captured frames, a finalise or a reset.
struct StreamInput {
  enum class Kind { Frames, Finalize, Reset };
  StreamInput(std::vector<float> samples) : kind(Kind::Frames), frames(std::move(samples)) {}
  StreamInput(StreamFinalize finalize) : kind(Kind::Finalize), reply(std::move(finalize.reply)) {}
  StreamInput(StreamReset) : kind(Kind::Reset) {}
  Kind kind;
  std::vector<float> frames;
  std::shared_ptr<runtime::Channel<std::optional<std::string>>> reply;  // Finalize only
};
using StreamChannel = runtime::Channel<StreamInput>;

// The sending end of the worker's channel; the channel closes when the last holder drops it.
class StreamSender {
 public:
  explicit StreamSender(std::shared_ptr<StreamChannel> channel)
      : send_([channel](StreamInput input) { return channel->send(std::move(input)); }),
        close_([channel] { channel->close(); }) {}
  // A receiver of frames only (control messages are refused).
  explicit StreamSender(std::function<bool(std::vector<float>)> frames)
      : send_([frames = std::move(frames)](StreamInput input) {
          return input.kind == StreamInput::Kind::Frames && frames(std::move(input.frames));
        }) {}
  StreamSender(const StreamSender&) = delete;
  StreamSender& operator=(const StreamSender&) = delete;
  ~StreamSender() {
    if (close_) close_();
  }
  // False when the worker is gone.
  bool send(StreamInput input) const { return send_(std::move(input)); }

 private:
  // Made by the constructors, over the channel or the frame list they are given.
  std::function<bool(StreamInput)> send_;
  std::function<void()> close_;
};

class LiveStreamFeed {
 public:
  // A new stream: the old sender is dropped, the count reset, the feed made active.
  void start(std::shared_ptr<StreamSender> sender) {
    {
      std::lock_guard lock(mutex_);
      sender_ = std::move(sender);
      sent_samples_ = 0;
    }
    active_.store(true, std::memory_order_release);
  }
  void start(std::function<bool(std::vector<float>)> frames) {
    start(std::make_shared<StreamSender>(std::move(frames)));
  }
  // Stops the frames and hands the sender over (none when the input was closed).
  std::shared_ptr<StreamSender> take_input() {
    active_.store(false, std::memory_order_release);
    std::lock_guard lock(mutex_);
    return std::exchange(sender_, nullptr);
  }
  // Stops the frames and drops the sender.
  void close_input() { (void)take_input(); }
  bool active() const { return active_.load(std::memory_order_acquire); }

  // Does nothing unless active; a block the worker cannot take is dropped.
  void feed(std::span<const float> block) {
    if (!active()) return;
    std::lock_guard lock(mutex_);
    if (sender_ && sender_->send(std::vector<float>(block.begin(), block.end()))) sent_samples_ += block.size();
  }

  std::uint64_t sent_samples() const { return sent_samples_.load(); }

 private:
  std::atomic<bool> active_{false};
  std::mutex mutex_;
  std::shared_ptr<StreamSender> sender_;
  std::atomic<std::uint64_t> sent_samples_{0};
};

}  // namespace vireth::transcription
