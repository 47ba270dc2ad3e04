// The running self-test's flags (see self_test_registry.h).
#include "audio/engine_abort/self_test_registry.h"

#include <mutex>

namespace vireth::engine_abort {
namespace {

struct Registry {
  std::mutex mutex;
  std::optional<SelfTestFlags> flags;  // under mutex
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

void register_self_test(AbortFlag cancel) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.flags = SelfTestFlags{std::move(cancel), std::make_shared<std::atomic<bool>>(false)};
}

void unregister_self_test() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.flags.reset();
}

void cancel_self_test() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (!r.flags) return;
  if (r.flags->cancel) r.flags->cancel->store(true, std::memory_order_release);
  if (r.flags->engine_abort) r.flags->engine_abort->store(true, std::memory_order_release);
}

std::optional<SelfTestFlags> registered_self_test() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return r.flags;
}

}  // namespace vireth::engine_abort
