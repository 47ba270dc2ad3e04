// The engine's log: printf-style lines dispatched to the installed callback (or standard error),
// and the exception wall that every exported entry point puts around its work.
#pragma once

#include <cstdint>
#include <exception>
#include <new>

#include "transcribe.h"

namespace transcribe {

// Formats into a 1024-byte buffer (cut at 1023 bytes) and dispatches at `level`.
void log(uint32_t level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Formats into a 512-byte buffer and dispatches at warning level (the run-time warnings).
void log_warn512(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Logs an error line and gives `st`: how a family's failures end.
template <typename... Args>
transcribe_status fail_with(transcribe_status st, const char* fmt, Args... args) {
  log(TRANSCRIBE_LOG_ERROR, fmt, args...);
  return st;
}

// Likewise with status 4, for a file a loader refuses.
template <typename... Args>
transcribe_status refuse_file(const char* fmt, Args... args) {
  return fail_with(TRANSCRIBE_ERR_GGUF_LOAD, fmt, args...);
}

// Dispatches a finished message (step 2 and 3 of the log rule).
void log_dispatch(uint32_t level, const char* message);

// Forwards a line logged by the tensor layer: trims one trailing newline, maps the level.
void forward_tensor_log(int level, const char* text);

// Maps the tensor layer's level (0 none, 1 debug, 2 info, 3 warn, 4 error, 5 cont) to ours.
uint32_t map_tensor_log_level(int level);

// Runs `fn` (returning a status) so that no exception leaves: allocation failure → 7, other
// exceptions → 8, each logged at error level with `name` first.
template <typename Fn>
transcribe_status guarded(const char* name, Fn&& fn) noexcept {
  try {
    return fn();
  } catch (const std::bad_alloc&) {
    log(TRANSCRIBE_LOG_ERROR, "%s: out of memory", name);
    return TRANSCRIBE_ERR_OUT_OF_MEMORY;
  } catch (const std::exception& e) {
    log(TRANSCRIBE_LOG_ERROR, "%s: caught backend exception: %s", name, e.what());
    return TRANSCRIBE_ERR_BACKEND;
  } catch (...) {
    log(TRANSCRIBE_LOG_ERROR, "%s: caught unknown backend exception", name);
    return TRANSCRIBE_ERR_BACKEND;
  }
}

// The same wall for entry points that return a plain value: an exception gives `fallback`
// (no out-of-memory handler; allocation failures take the generic message).
template <typename T, typename Fn>
T guarded_value(const char* name, T fallback, Fn&& fn) noexcept {
  try {
    return fn();
  } catch (const std::exception& e) {
    log(TRANSCRIBE_LOG_ERROR, "%s: caught backend exception: %s", name, e.what());
  } catch (...) {
    log(TRANSCRIBE_LOG_ERROR, "%s: caught unknown backend exception", name);
  }
  return fallback;
}

}  // namespace transcribe
