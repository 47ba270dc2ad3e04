// Test fixture that installs a log callback and keeps every line it receives.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace transcribe::test {

struct LogLine {
  uint32_t level;
  std::string text;
};

// Installs itself as the engine's log callback for its lifetime; on destruction the engine is
// silenced (there is no way back to standard error).
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogLine> lines() const;
  bool contains(const std::string& text) const;  // some line equals `text`
  bool contains_prefix(const std::string& prefix) const;
  void clear();

 private:
  static void callback(uint32_t level, const char* message, void* user);
  mutable std::mutex mu_;
  std::vector<LogLine> lines_;
};

}  // namespace transcribe::test
