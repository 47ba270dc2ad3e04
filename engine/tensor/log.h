// The tensor layer's log hook and clock.
#pragma once

#include <cstdint>

namespace vt {

// Levels as the hook receives them.
enum class LogLevel : int { None = 0, Debug = 1, Info = 2, Warn = 3, Error = 4, Cont = 5 };

using LogCallback = void (*)(LogLevel level, const char* text, void* user_data);

// Installs the hook (nullptr restores the default, which writes warnings and errors to stderr).
// Lines end with a newline. The hook is called on the thread that logs and must be thread-safe.
void log_set(LogCallback callback, void* user_data);

// Formats and sends one line to the hook.
void log(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Microseconds of a monotonic clock.
int64_t time_us();

}  // namespace vt
