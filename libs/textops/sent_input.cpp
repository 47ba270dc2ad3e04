// The instant of the application's own latest input.
#include "textops/sent_input.h"

namespace vireth::textops {
namespace {

std::mutex sent_mutex;
std::optional<std::chrono::steady_clock::time_point> LAST_SENT_INPUT_AT;

}  // namespace

void note_last_paste_instant() { note_last_paste_instant(std::chrono::steady_clock::now()); }

void note_last_paste_instant(std::chrono::steady_clock::time_point at) {
  std::lock_guard lock(sent_mutex);
  LAST_SENT_INPUT_AT = at;
}

void clear_last_sent_input() {
  std::lock_guard lock(sent_mutex);
  LAST_SENT_INPUT_AT.reset();
}

std::optional<std::chrono::steady_clock::time_point> last_sent_input_at() {
  std::lock_guard lock(sent_mutex);
  return LAST_SENT_INPUT_AT;
}

}  // namespace vireth::textops
