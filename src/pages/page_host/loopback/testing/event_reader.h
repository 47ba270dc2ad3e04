// A page's event stream as the tests read it: a thread that keeps what GET /events of one window
// sends until the stream ends or `stop` is set (checked when the next bytes arrive).
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace vireth::page_host::testing {

// Reads the event stream of one window until `stop` is set, keeping the event lines.
class EventReader {
 public:
  EventReader(std::uint16_t port, std::string token) {
    thread_ = std::jthread([this, port, token] {
      httplib::Client client("127.0.0.1", port);
      client.set_read_timeout(std::chrono::seconds(120));
      client.Get("/events?token=" + token, [&](const char* data, std::size_t length) {
        std::lock_guard lock(mutex_);
        text_.append(data, length);
        changed_.notify_all();
        return !stop_;
      });
    });
  }
  // Waits until the text contains `part`; true when it did within the deadline.
  bool wait_for(const std::string& part) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return text_.find(part) != std::string::npos; });
  }
  std::string text() {
    std::lock_guard lock(mutex_);
    return text_;
  }
  void stop() { stop_ = true; }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
  std::atomic<bool> stop_{false};
  std::jthread thread_;
};

}  // namespace vireth::page_host::testing
