// Records every log record of the library while alive (one capture at a time).
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "onnx-speech/log.h"

namespace onnx_speech::testing {

struct LoggedRecord {
  LogLevel level;
  std::string target;
  std::string message;
};

class LogCapture {
 public:
  LogCapture() {
    std::lock_guard lock(mutex());
    records().clear();
    set_log_sink(&LogCapture::sink);
  }
  ~LogCapture() { set_log_sink(nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LoggedRecord> taken() const {
    std::lock_guard lock(mutex());
    return records();
  }
  // The messages logged at `level`, in order.
  std::vector<std::string> messages(LogLevel level) const {
    std::vector<std::string> out;
    for (const auto& r : taken()) {
      if (r.level == level) out.push_back(r.message);
    }
    return out;
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<LoggedRecord>& records() {
    static std::vector<LoggedRecord> r;
    return r;
  }
  static void sink(LogLevel level, std::string_view target, std::string_view message) {
    std::lock_guard lock(mutex());
    records().push_back({level, std::string(target), std::string(message)});
  }
};

}  // namespace onnx_speech::testing
