// Stand-in until the transcription manager replaces it in place: the live stream feed that the
// recording manager hands every captured block. While the live stream is active, each block is
// sent, as a copy, to the live stream worker; the samples of successful sends are counted.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

namespace vireth::transcription {

class LiveStreamFeed {
 public:
  // The live stream worker's channel; a send returns false when the worker is gone.
  using Sender = std::function<bool(std::vector<float>)>;

  void start(Sender sender) {
    std::lock_guard lock(mutex_);
    sender_ = std::move(sender);
    active_.store(true);
  }
  void stop() {
    active_.store(false);
    std::lock_guard lock(mutex_);
    sender_ = nullptr;
  }

  // Does nothing unless active; a failed send is dropped.
  void feed(std::span<const float> block) {
    if (!active_.load()) return;
    std::lock_guard lock(mutex_);
    if (sender_ && sender_(std::vector<float>(block.begin(), block.end()))) sent_samples_ += block.size();
  }

  std::uint64_t sent_samples() const { return sent_samples_.load(); }

 private:
  std::atomic<bool> active_{false};
  std::mutex mutex_;
  Sender sender_;
  std::atomic<std::uint64_t> sent_samples_{0};
};

}  // namespace vireth::transcription
