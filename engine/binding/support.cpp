// The binding's process-wide pieces: the version check, the log bridge, the device list and the
// lossy UTF-8 copy of engine strings.
#include <mutex>

#include "binding.h"
#include "transcribe.h"

namespace transcribe::binding {
namespace {

constexpr const char* kBindingVersion = "0.1.1";
constexpr const char* kLogTarget = "transcribe_cpp::logging";

std::string_view base_version(std::string_view v) {
  size_t n = 0;
  while (n < v.size() && ((v[n] >= '0' && v[n] <= '9') || v[n] == '.')) ++n;
  while (n > 0 && v[n - 1] == '.') --n;
  return v.substr(0, n);
}

std::mutex g_logger_mu;
AppLogger g_logger;

}  // namespace

Result<void> compare_versions(std::string_view native, std::string_view expected) {
  if (base_version(native) == base_version(expected)) return {};
  return std::unexpected(BindingError{ErrorKind::VersionMismatch,
                                      "loaded transcribe library is " + std::string(native) +
                                          ", but these bindings were generated for " + std::string(expected) +
                                          " (base versions must match pre-1.0)",
                                      nullptr});
}

Result<void> check_native_version() {
  static const Result<void> outcome = compare_versions(transcribe_version(), kBindingVersion);
  return outcome;
}

void set_app_logger(AppLogger logger) {
  std::lock_guard<std::mutex> lock(g_logger_mu);
  g_logger = std::move(logger);
}

void log_bridge(uint32_t level, const char* message, void*) {
  if (message == nullptr) return;
  LogLevel l;
  switch (level) {
    case 1: l = LogLevel::Info; break;
    case 2: l = LogLevel::Warn; break;
    case 3: l = LogLevel::Error; break;
    case 4: l = LogLevel::Debug; break;
    case 5: l = LogLevel::Info; break;
    default: return;
  }
  std::string text = lossy_utf8(message);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  std::lock_guard<std::mutex> lock(g_logger_mu);
  if (g_logger.write && (!g_logger.enabled || g_logger.enabled(l, kLogTarget))) g_logger.write(l, kLogTarget, text);
}

std::vector<BackendDevice> backend_devices() {
  std::vector<BackendDevice> out;
  const int32_t n = transcribe_backend_device_count();
  for (int32_t i = 0; i < n; ++i) {
    transcribe_backend_device d;
    transcribe_backend_device_init(&d);
    if (transcribe_get_backend_device(i, &d) != TRANSCRIBE_OK) continue;
    BackendDevice b;
    b.index = i;
    b.name = lossy_utf8(d.name);
    b.description = lossy_utf8(d.description);
    b.kind = lossy_utf8(d.kind);
    if (d.device_id != nullptr) b.device_id = lossy_utf8(d.device_id);
    b.memory_total = d.memory_total;
    b.memory_free = d.memory_free;
    b.device_type = d.device_type <= 3 ? static_cast<DeviceType>(d.device_type) : DeviceType::Unknown;
    out.push_back(std::move(b));
  }
  return out;
}

std::string lossy_utf8(const char* s) {
  std::string out;
  if (s == nullptr) return out;
  const std::string_view v(s);
  for (size_t i = 0; i < v.size();) {
    const auto c = static_cast<unsigned char>(v[i]);
    size_t len = 0;
    uint32_t cp = 0;
    if (c < 0x80) len = 1, cp = c;
    else if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07;
    bool ok = len > 0 && i + len <= v.size();
    for (size_t k = 1; ok && k < len; ++k) {
      const auto b = static_cast<unsigned char>(v[i + k]);
      ok = (b & 0xC0) == 0x80;
      cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not valid UTF-8.
    ok = ok && !(len == 3 && cp < 0x800) && !(len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) &&
         !(cp >= 0xD800 && cp <= 0xDFFF);
    if (ok) {
      out.append(v.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

}  // namespace transcribe::binding
