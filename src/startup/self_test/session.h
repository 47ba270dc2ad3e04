// One decode of the self-tests on the model the transcription manager has loaded: a session of
// its own with a chosen thread count, the audio decoded twice (a warm-up run and a timed run),
// and the timed run's compute time. The speed measurement and the pre-warm's warm-up decode both
// go through it.
//
// Thread rules: blocks the calling thread (never the main thread); the cancel flag may be set from
// any thread, and a set flag stops the run in progress through the session's abort callback.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "audio/engine_abort/engine_abort.h"
#include "core/runtime/clock.h"
#include "transcription/transcription_manager/transcription_manager.h"

namespace vireth::self_test {

inline constexpr std::string_view kLogTarget = "vireth_app_lib::self_test";
inline constexpr std::string_view kCancelled = "the self-test was cancelled";

// Whether the flag exists and is set.
inline bool is_cancelled(const engine_abort::AbortFlag& flag) { return flag && flag->load(std::memory_order_acquire); }

struct SelfTestRun {
  std::string model_id;                // the loaded model's id
  std::optional<std::string> backend;  // the loaded model's back end after the timed run
  double audio_seconds = 0;            // samples / 16000
  double compute_seconds = 0;          // the timed run, busy waits included
};

// Decodes `samples` (16 kHz mono) twice on the loaded model with `threads` (0: the engine's
// default). Fails with "no model to measure (…)", "Failed to open a self-test session: …", the
// cancel text, "The model was still busy after …s" or "transcribe transcription failed: …". The
// model counts as in use (the manager's rolling-run count) while the session is open. `clock`
// times the waits for a busy model; the compute time is the wall clock's. `after_warm_up`, when
// given, is called once the warm-up run has succeeded and before the cancel flag is read again:
// the moment between the two runs, where a test puts its cancel.
std::expected<SelfTestRun, std::string> run_selftest_transcription(const transcription::TranscriptionManager& manager,
                                                                   std::span<const float> samples, std::int32_t threads,
                                                                   const engine_abort::AbortFlag& cancel,
                                                                   runtime::Clock& clock = runtime::steady_clock(),
                                                                   const std::function<void()>& after_warm_up = {});

}  // namespace vireth::self_test
