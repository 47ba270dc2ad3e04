// The log-capture fixture.
#include "log_capture.h"

#include "transcribe.h"

namespace transcribe::test {

LogCapture::LogCapture() { transcribe_log_set(&LogCapture::callback, this); }
LogCapture::~LogCapture() { transcribe_log_set(nullptr, nullptr); }

void LogCapture::callback(uint32_t level, const char* message, void* user) {
  auto* self = static_cast<LogCapture*>(user);
  std::lock_guard<std::mutex> lock(self->mu_);
  self->lines_.push_back({level, message});
}

std::vector<LogLine> LogCapture::lines() const {
  std::lock_guard<std::mutex> lock(mu_);
  return lines_;
}

bool LogCapture::contains(const std::string& text) const {
  for (const auto& l : lines())
    if (l.text == text) return true;
  return false;
}

bool LogCapture::contains_prefix(const std::string& prefix) const {
  for (const auto& l : lines())
    if (l.text.rfind(prefix, 0) == 0) return true;
  return false;
}

void LogCapture::clear() {
  std::lock_guard<std::mutex> lock(mu_);
  lines_.clear();
}

}  // namespace transcribe::test
