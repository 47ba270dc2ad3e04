// Log records of the ONNX speech models. The library cannot reach the application's logging core,
// so it hands every record to one sink that the application installs; without a sink records are
// dropped. Each module logs under its own target ("onnx_speech::onnx::session", ...).
//
// Thread rules: set_log_sink and log may be called from any thread; the sink must be thread-safe.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace onnx_speech {

enum class LogLevel : std::uint8_t { Debug = 1, Info = 2, Warn = 3 };

using LogSink = void (*)(LogLevel level, std::string_view target, std::string_view message);

// Installs the sink every later record goes to; nullptr drops records.
void set_log_sink(LogSink sink);
// Whether a sink is installed (a record is only formatted then).
bool log_enabled();
void write_log(LogLevel level, std::string_view target, std::string_view message);

template <class... Args>
void log(LogLevel level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (log_enabled()) write_log(level, target, fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace onnx_speech
