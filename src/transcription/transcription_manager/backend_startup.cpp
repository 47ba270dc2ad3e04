// Back-end start-up and the decode time limit.
#include "transcription/transcription_manager/backend_startup.h"

#include <cmath>
#include <limits>

#include "core/logging/log.h"
#include "transcription/transcription_manager/log_target.h"
#include "transcribe.h"

namespace vireth::transcription {

namespace tb = transcribe::binding;

namespace {

log::Level app_level(tb::LogLevel level) {
  switch (level) {
    case tb::LogLevel::Error: return log::Level::error;
    case tb::LogLevel::Warn: return log::Level::warn;
    case tb::LogLevel::Info: return log::Level::info;
    case tb::LogLevel::Debug: return log::Level::debug;
  }
  return log::Level::debug;
}

}  // namespace

std::string describe_devices(std::span<const tb::BackendDevice> devices) {
  std::string joined;
  for (const auto& device : devices) {
    if (!joined.empty()) joined += ", ";
    joined += device.name + " (" + device.kind + ")";
  }
  return joined;
}

void init_transcribe_backends() {
  tb::set_app_logger({[](tb::LogLevel level, std::string_view target) { return log::enabled(target, app_level(level)); },
                      [](tb::LogLevel level, std::string_view target, std::string_view message) {
                        log::write(target, app_level(level), log::escaped(message));  // may quote model metadata
                      }});
  transcribe_log_set(tb::log_bridge, nullptr);
  if (const auto status = transcribe_init_backends_default(); status != 0) {
    VIRETH_WARN(kLogTarget, "Failed to initialize transcribe backends: {}",
                tb::status_error(status, "init_backends_default").text());
    return;
  }
  const auto devices = tb::backend_devices();
  if (log::enabled(kLogTarget, log::Level::info))
    VIRETH_INFO(kLogTarget, "transcribe initialized with {} compute device(s): [{}]", devices.size(),
                describe_devices(devices));
}

std::chrono::nanoseconds decode_timeout(double audio_seconds) {
  using namespace std::chrono_literals;
  constexpr std::chrono::nanoseconds kMinimum = 60s;
  if (!(audio_seconds > 0)) return kMinimum;
  const double nanos = audio_seconds * 4.0 * 1e9;
  constexpr auto kLongest = std::chrono::nanoseconds::max();
  if (!(nanos < static_cast<double>(kLongest.count()))) return kLongest;
  return std::max(kMinimum, std::chrono::nanoseconds(static_cast<std::int64_t>(nanos)));
}

}  // namespace vireth::transcription
