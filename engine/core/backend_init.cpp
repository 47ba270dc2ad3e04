// The once-only back-end initialisation and its exported entry point.
#include <mutex>

#include "backend.h"
#include "log.h"

namespace transcribe {

void backend_init_once() {
  static std::once_flag once;
  std::call_once(once, [] {});
}

}  // namespace transcribe

extern "C" transcribe_status transcribe_init_backends_default(void) {
  return transcribe::guarded("transcribe_init_backends_default", []() -> transcribe_status {
    transcribe::backend_init_once();
    return TRANSCRIBE_OK;
  });
}
