// The per-thread capture slot and switch, and the process-wide re-check switches.
#include "transcription/name_check/capture.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>

namespace vireth::name_check {
namespace {

std::atomic<bool> g_enabled{true};
std::shared_mutex g_filter_mutex;
KnownWordFilter g_filter;

thread_local std::unique_ptr<HookCapture> t_slot;
thread_local bool t_armed = false;

}  // namespace

void set_name_check_enabled(bool enabled) { g_enabled.store(enabled); }
bool name_check_enabled() { return g_enabled.load(); }

void install_known_word_filter(KnownWordFilter filter) {
  std::unique_lock lock(g_filter_mutex);
  g_filter = std::move(filter);
}

bool known_word_filter_installed() {
  std::shared_lock lock(g_filter_mutex);
  return static_cast<bool>(g_filter);
}

bool is_known_word(std::string_view word) {
  std::shared_lock lock(g_filter_mutex);
  return g_filter && g_filter(word);
}

bool name_check_available() {
  return name_check_enabled() && known_word_filter_installed() && !current_name_list()->entries.empty();
}

void store_capture(std::unique_ptr<HookCapture> capture) { t_slot = std::move(capture); }
std::unique_ptr<HookCapture> take_capture() { return std::move(t_slot); }
void discard_capture() { t_slot.reset(); }
bool name_check_armed() { return t_armed; }

CaptureArm::CaptureArm() : previous_(t_armed) {
  if (!name_check_available()) return;
  discard_capture();
  t_armed = true;
  armed_ = true;
}

CaptureArm::~CaptureArm() { t_armed = previous_; }

}  // namespace vireth::name_check
