// The one sink of the library's log records.
#include "onnx-speech/log.h"

#include <atomic>

namespace onnx_speech {

namespace {
std::atomic<LogSink> g_log_sink{nullptr};
}  // namespace

void set_log_sink(LogSink sink) { g_log_sink.store(sink, std::memory_order_release); }

bool log_enabled() { return g_log_sink.load(std::memory_order_acquire) != nullptr; }

void write_log(LogLevel level, std::string_view target, std::string_view message) {
  if (LogSink sink = g_log_sink.load(std::memory_order_acquire)) sink(level, target, message);
}

}  // namespace onnx_speech
