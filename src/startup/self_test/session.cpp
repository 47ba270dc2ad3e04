// The self-tests' decode on the loaded model (see session.h).
#include "startup/self_test/session.h"

#include <fmt/format.h>

#include "core/settings/app_settings.h"
#include "transcription/transcription_manager/backend_startup.h"
#include "transcription/transcription_manager/engine_runs.h"
#include "transcription/transcription_manager/rolling_worker.h"

namespace vireth::self_test {
namespace {

namespace tb = transcribe::binding;

// The model counted as in use for as long as this lives.
class InUse {
 public:
  explicit InUse(std::atomic<std::uint64_t>& count) : count_(count) { count_.fetch_add(1); }
  ~InUse() { count_.fetch_sub(1); }
  InUse(const InUse&) = delete;
  InUse& operator=(const InUse&) = delete;

 private:
  std::atomic<std::uint64_t>& count_;
};

}  // namespace

std::expected<SelfTestRun, std::string> run_selftest_transcription(const transcription::TranscriptionManager& manager,
                                                                   std::span<const float> samples, std::int32_t threads,
                                                                   const engine_abort::AbortFlag& cancel,
                                                                   runtime::Clock& clock,
                                                                   const std::function<void()>& after_warm_up) {
  auto ready = transcription::transcription_not_ready_reason(manager);
  if (!ready) return std::unexpected(fmt::format("no model to measure ({})", ready.error().reason));
  const auto& [model_id, model] = *ready;

  settings::AppSettings settings;
  if (manager.context().store != nullptr) {
    if (auto read = manager.context().store->get_settings()) settings = std::move(*read);
  }
  const auto options =
      transcription::native_run_options(*model, settings, transcription::language_for(manager, settings, model_id, *model));

  tb::SessionOptions session_options;
  session_options.n_threads = threads;
  auto session = model->model.new_session(session_options);
  if (!session) return std::unexpected(fmt::format("Failed to open a self-test session: {}", session.error().text()));
  session->set_abort_flag(cancel ? cancel : std::make_shared<std::atomic<bool>>(false));
  const InUse in_use(manager.rolling_runs());

  SelfTestRun run;
  run.model_id = model_id;
  run.audio_seconds = static_cast<double>(samples.size()) / 16000.0;
  const auto limit = transcription::decode_timeout(run.audio_seconds);
  const auto attempt = [&]() -> std::expected<stitcher::Decoded, tb::BindingError> {
    auto result = session->run(samples, options);
    if (!result) return std::unexpected(result.error());
    return stitcher::Decoded{};
  };

  if (is_cancelled(cancel)) return std::unexpected(std::string(kCancelled));
  if (auto warm = transcription::retry_while_busy(attempt, limit, clock); !warm) return std::unexpected(warm.error());
  if (after_warm_up) after_warm_up();
  if (is_cancelled(cancel)) return std::unexpected(std::string(kCancelled));
  // Wall-clock time; the given clock times only the busy waits.
  const auto noted = std::chrono::steady_clock::now();
  if (auto timed = transcription::retry_while_busy(attempt, limit, clock); !timed) return std::unexpected(timed.error());
  run.compute_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - noted).count();

  if (const auto loaded = manager.native_model(); loaded && *loaded) run.backend = (*loaded)->backend;
  return run;
}

}  // namespace vireth::self_test
