// The application's pre-warm (see self_test_start.h).
#include "shell/program/self_test_start.h"

#include <chrono>

#include "core/decode_config/decode_config.h"
#include "dictation/actions/dictation_app.h"
#include "dictation/actions/session_cut_plan.h"
#include "dictation/actions/transcription_finish.h"
#include "startup/self_test/prewarm.h"

namespace vireth::shell {

std::int32_t decode_thread_cap(const App& app) {
  return static_cast<std::int32_t>(
      decode_config::default_decode_threads(app.facts->online_processors(), app.facts->physical_cpu_count()));
}

void start_prewarm(App& app) {
  if (!app.transcription) return;
  self_test::PrewarmContext context;
  context.services = self_test::HostServices{app.store.get(), &*app.transcription, app.facts.get(), decode_thread_cap(app)};
  context.machine = &app.platform->machine();
  context.resources_dir = app.platform->paths().resources_dir();
  context.is_recording = [&app] { return app.recording && app.recording->is_recording(); };
  context.refresh_cut_plan = [&app] {
    if (auto* dictation = app.dictation.load(std::memory_order_acquire)) {
      actions::session_cut_plan(*app.handle, actions::engine_view(dictation->dictation()));
      return;
    }
    actions::EngineView engine;
    engine.online_processors = app.facts->online_processors();
    engine.threads_cap = decode_thread_cap(app);
    actions::session_cut_plan(*app.handle, engine);
  };
  context.unix_now = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  };
  self_test::spawn_prewarm(std::move(context));
}

}  // namespace vireth::shell
