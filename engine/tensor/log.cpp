// The log hook and the clock.
#include "tensor/log.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>

namespace vt {
namespace {

void default_log(LogLevel level, const char* text, void*) {
  if (level == LogLevel::Warn || level == LogLevel::Error) std::fputs(text, stderr);
}

struct Hook {
  LogCallback callback;
  void* user;
};
std::atomic<Hook*> g_hook{nullptr};
Hook g_hooks[2];
std::atomic<int> g_slot{0};

}  // namespace

void log_set(LogCallback callback, void* user_data) {
  // Two slots: the one not being published is rewritten, then published with release order.
  const int next = 1 - g_slot.load(std::memory_order_relaxed);
  g_hooks[next] = Hook{callback ? callback : default_log, user_data};
  g_hook.store(&g_hooks[next], std::memory_order_release);
  g_slot.store(next, std::memory_order_relaxed);
}

void log(LogLevel level, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text - 1, format, args);
  va_end(args);
  if (n < 0) return;
  size_t len = static_cast<size_t>(n) < sizeof text - 2 ? static_cast<size_t>(n) : sizeof text - 2;
  if (len == 0 || text[len - 1] != '\n') {
    text[len] = '\n';
    text[len + 1] = 0;
  }
  const Hook* hook = g_hook.load(std::memory_order_acquire);
  if (hook) {
    hook->callback(level, text, hook->user);
  } else {
    default_log(level, text, nullptr);
  }
}

int64_t time_us() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace vt
