// Decode progress of a stored recording: a per-thread hook that the whole-recording pass
// reports fractions to, and the emitter that turns them into "decode-progress" events with
// whole percentages for the pages.
//
// Thread rules: the hook slot belongs to the calling thread; the event bus may be called from
// any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/events/events.h"

namespace vireth::whole_pass {

inline constexpr std::string_view kDecodeProgressEvent = "decode-progress";

using DecodeProgressHook = std::function<void(double fraction)>;

void install_decode_progress_hook(DecodeProgressHook hook);
void remove_decode_progress_hook();
void report_decode_progress(double fraction);

// The hook of a re-transcription started from the pages: emits {"key", "percent"} when the
// whole percentage changes. `key` is "retry:{id}" or "recovery:{id}".
class DecodeProgressEmitter {
 public:
  DecodeProgressEmitter(std::shared_ptr<events::EventBus> bus, std::string key) : bus_(std::move(bus)), key_(std::move(key)) {}
  void operator()(double fraction);

 private:
  std::shared_ptr<events::EventBus> bus_;
  std::string key_;
  std::optional<std::uint64_t> last_;
};

// Runs `decode` on the calling thread with `hook` installed, and removes it whatever happens.
template <typename Decode>
auto with_decode_progress(DecodeProgressHook hook, Decode&& decode) {
  install_decode_progress_hook(std::move(hook));
  struct Remove {
    ~Remove() { remove_decode_progress_hook(); }
  } remove;
  return decode();
}

}  // namespace vireth::whole_pass
