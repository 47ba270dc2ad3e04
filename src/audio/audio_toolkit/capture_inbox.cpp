// The capture worker's inbox: two queues under one lock and one condition.
#include "audio/audio_toolkit/capture_inbox.h"

namespace vireth::audio {

bool CaptureInbox::send_samples(CaptureMessage message) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    samples_.push_back(std::move(message));
  }
  ready_.notify_one();
  return true;
}

bool CaptureInbox::send_command(Cmd command) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    commands_.push_back(std::make_unique<Cmd>(std::move(command)));
  }
  ready_.notify_one();
  return true;
}

void CaptureInbox::report_stream_failure() {
  {
    std::lock_guard lock(mutex_);
    failed_ = true;
  }
  ready_.notify_one();
}

void CaptureInbox::close() {
  std::deque<CaptureMessage> samples;
  std::deque<std::unique_ptr<Cmd>> commands;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    samples.swap(samples_);
    commands.swap(commands_);
  }
  // Dropped outside the lock: a Stop's reply promise breaks here, which its waiter sees.
}

CaptureInbox::Wake CaptureInbox::wait(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  const bool woke = ready_.wait(lock, stop, [&] {
    return !samples_.empty() || !commands_.empty() || (failed_ && !failure_seen_);
  });
  if (!woke) return Wake::Stopped;
  if (samples_.empty() && commands_.empty()) return Wake::StreamFailed;
  return Wake::Ready;
}

void CaptureInbox::acknowledge_stream_failure() {
  std::lock_guard lock(mutex_);
  failure_seen_ = true;
}

bool CaptureInbox::stream_failed() const {
  std::lock_guard lock(mutex_);
  return failed_;
}

std::optional<CaptureMessage> CaptureInbox::try_recv_samples() {
  std::lock_guard lock(mutex_);
  if (samples_.empty()) return std::nullopt;
  CaptureMessage m = std::move(samples_.front());
  samples_.pop_front();
  return m;
}

std::unique_ptr<Cmd> CaptureInbox::try_recv_command() {
  std::lock_guard lock(mutex_);
  if (commands_.empty()) return nullptr;
  std::unique_ptr<Cmd> c = std::move(commands_.front());
  commands_.pop_front();
  return c;
}

std::optional<CaptureMessage> CaptureInbox::recv_samples_for(std::chrono::milliseconds timeout,
                                                             std::stop_token stop) {
  std::unique_lock lock(mutex_);
  ready_.wait_for(lock, stop, timeout, [&] { return !samples_.empty() || failed_; });
  if (samples_.empty()) return std::nullopt;
  CaptureMessage m = std::move(samples_.front());
  samples_.pop_front();
  return m;
}

}  // namespace vireth::audio
