// The per-thread progress hook and the "decode-progress" emitter.
#include "transcription/whole_pass/decode_progress.h"

#include <cmath>

namespace vireth::whole_pass {
namespace {

thread_local DecodeProgressHook t_hook;
thread_local bool t_in_hook = false;

}  // namespace

void install_decode_progress_hook(DecodeProgressHook hook) { t_hook = std::move(hook); }
void remove_decode_progress_hook() { t_hook = nullptr; }

void report_decode_progress(double fraction) {
  // A hook must not report into its own slot.
  if (!t_hook || t_in_hook) return;
  struct Reentry {
    Reentry() { t_in_hook = true; }
    ~Reentry() { t_in_hook = false; }
  } reentry;
  t_hook(fraction);
}

void DecodeProgressEmitter::operator()(double fraction) {
  const double product = std::floor(fraction * 100.0);
  const std::uint64_t percent = product > 0 ? static_cast<std::uint64_t>(product) : 0;
  if (last_ == percent) return;
  last_ = percent;
  if (!bus_) return;
  events::Payload payload;
  payload["key"] = key_;
  payload["percent"] = percent;
  (void)bus_->emit(std::string(kDecodeProgressEvent), payload);
}

}  // namespace vireth::whole_pass
