// The log slot, the formatting rules and the tensor-layer log forwarder.
#include "log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>

#include "tensor/log.h"

namespace transcribe {
namespace {

// A callback and its user data are published together as one immutable pair, so a message that
// is logged while another thread switches the callback never pairs one caller's function with
// another caller's data. Pairs are kept until exit because a reader may still hold one.
struct LogSink {
  transcribe_log_callback fn;
  void* user;
};

void silent_sink(uint32_t, const char*, void*) {}

std::atomic<const LogSink*> g_sink{nullptr};

const LogSink* make_sink(transcribe_log_callback fn, void* user) {
  static std::mutex mu;
  static std::deque<LogSink> pairs;  // stable addresses
  std::lock_guard<std::mutex> lock(mu);
  pairs.push_back(LogSink{fn ? fn : &silent_sink, user});
  return &pairs.back();
}

void vlog_into(char* buf, size_t size, uint32_t level, const char* fmt, va_list ap) {
  std::vsnprintf(buf, size, fmt, ap);
  log_dispatch(level, buf);
}

}  // namespace

void log_dispatch(uint32_t level, const char* message) {
  const LogSink* sink = g_sink.load(std::memory_order_acquire);
  if (sink == nullptr) {
    std::fprintf(stderr, "%s\n", message);
    return;
  }
  if (sink->fn == &silent_sink) return;
  try {
    sink->fn(level, message, sink->user);
  } catch (...) {
    std::fprintf(stderr, "transcribe: log callback threw; message dropped: %s\n", message);
  }
}

void log(uint32_t level, const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  vlog_into(buf, sizeof buf, level, fmt, ap);
  va_end(ap);
}

void log_warn512(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  vlog_into(buf, sizeof buf, TRANSCRIBE_LOG_WARN, fmt, ap);
  va_end(ap);
}

uint32_t map_tensor_log_level(int level) {
  switch (level) {
    case 0: return TRANSCRIBE_LOG_NONE;
    case 1: return TRANSCRIBE_LOG_DEBUG;
    case 2: return TRANSCRIBE_LOG_INFO;
    case 3: return TRANSCRIBE_LOG_WARN;
    case 4: return TRANSCRIBE_LOG_ERROR;
    case 5: return TRANSCRIBE_LOG_CONT;
    default: return TRANSCRIBE_LOG_INFO;
  }
}

void forward_tensor_log(int level, const char* text) {
  if (text == nullptr) return;
  char buf[1024];
  std::snprintf(buf, sizeof buf, "%s", text);
  size_t n = std::strlen(buf);
  if (n > 0 && buf[n - 1] == '\n') buf[n - 1] = '\0';
  log_dispatch(map_tensor_log_level(level), buf);
}

namespace {

void install_tensor_log_forwarder() {
  vt::log_set([](vt::LogLevel level, const char* text, void*) { forward_tensor_log(static_cast<int>(level), text); },
              nullptr);
}

}  // namespace
}  // namespace transcribe

extern "C" void transcribe_log_set(transcribe_log_callback callback, void* user_data) {
  try {
    transcribe::g_sink.store(transcribe::make_sink(callback, user_data), std::memory_order_release);
    transcribe::install_tensor_log_forwarder();
  } catch (...) {
    // Allocation of the pair failed: keep the previous callback.
  }
}
