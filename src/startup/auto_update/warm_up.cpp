// The warm-up after an update.
#include "startup/auto_update/warm_up.h"

#include "core/logging/log.h"

namespace vireth::auto_update {

bool editor_server_on_its_way(ollama::SidecarState state) {
  return state == ollama::SidecarState::Starting || state == ollama::SidecarState::NotRunning;
}

void after_update_warm_up(const WarmUpServices& s) {
  const auto start = s.clock->now();
  for (;;) {
    if (s.model_loaded() && !s.editor_server_not_ready()) break;
    const auto now = s.clock->now();
    if (now >= start && now - start >= kWarmUpLimit) break;
    s.clock->sleep_for(kWarmUpPoll);
  }
  s.shared->end_warming();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(s.clock->now() - start).count();
  VIRETH_INFO(kAutoUpdateTarget, "Auto update: warm after the update in {} ms", ms);
  if (s.events) (void)s.events->emit(kWarmEvent, wire::OrderedJson());
}

}  // namespace vireth::auto_update
