// Finishing a dictation's transcription from the rolling worker, the live stream or one run.
#include "dictation/actions/transcription_finish.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "dictation/actions/c_decision.h"
#include "transcription/session_switches/session_switches.h"
#include "transcription/transcript_filter/transcript_filter.h"
#include "core/logging/log.h"
#include "transcription/transcription_manager/backend_startup.h"
#include "transcription/transcription_manager/recording_driver.h"
#include "transcription/transcription_manager/rolling_worker.h"

namespace vireth::actions {
namespace {

using namespace std::chrono_literals;

bool is_blank(std::string_view text) { return text.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos; }

std::string sealed_summary(const transcription::RollingHandle& handle) {
  const auto& c = *handle.counters;
  return fmt::format("{} segment(s) sealed while recording ({})", c.segments_sent.load(),
                     fmt::format("onset {}, quiet {}, forced {}", c.onset.load(), c.quiet.load(), c.forced.load()));
}

}  // namespace

std::optional<std::string> loaded_engine_backend(const transcription::TranscriptionManager& manager) {
  auto slot = manager.lock_engine();
  if (!slot->has_value()) return std::nullopt;
  if (const auto* native = std::get_if<transcription::NativeEngine>(&**slot)) return native->model->backend;
  return std::string("onnx");
}

bool backend_can_abort(const std::optional<std::string>& backend) {
  return backend && !backend->empty() && *backend != "onnx";
}

EngineView engine_view(const DictationApp& app) {
  EngineView view;
  const auto settings = app.settings();
  if (app.models) {
    if (const auto info = app.models->find_model(settings.selected_model)) view.model_streams = info->supports_streaming;
  }
  if (app.transcription) {
    view.backend = loaded_engine_backend(*app.transcription);
    if (view.backend)
      view.engine_threads = static_cast<std::uint32_t>(
          std::max(0, app.transcription->context().decode_threads_for(settings.selected_model, *view.backend)));
  }
  view.online_processors = std::thread::hardware_concurrency();
  return view;
}

std::expected<std::string, std::string> whole_recording_run(DictationApp& app, std::span<const float> samples,
                                                            std::vector<SpeedRecord>& speeds) {
  if (!app.transcription) return std::unexpected(std::string("The transcription manager is not available"));
  std::optional<transcription::RecordingPassCost> cost;
  auto text = transcription::transcribe_with_stitching(*app.transcription, samples, &cost);
  if (cost)
    speeds.push_back(SpeedRecord{std::move(cost->model_id), std::move(cost->backend),
                                 static_cast<double>(samples.size()) / 16000.0, cost->decode_seconds, SpeedKind::Offline});
  return text;
}

std::expected<std::string, std::string> rolling_result_or_abandon(DictationApp& app, audio::RollingResult record,
                                                                  std::span<const float> samples,
                                                                  std::vector<SpeedRecord>& speeds) {
  const double seconds = static_cast<double>(samples.size()) / 16000.0;
  std::string reason;
  std::string summary;
  if (!record) {
    reason = record.error().message;
    summary = sealed_summary(record.error().handle);
    transcription::shutdown_rolling(record.error().handle);
  } else {
    auto& tail = *record;
    summary = sealed_summary(tail.handle);
    VIRETH_DEBUG(kLogTarget, "Rolling transcription: {:.2f}s sealed while recording, {:.2f}s tail left at stop",
                 static_cast<double>(tail.sealed_up_to) / 16000.0, static_cast<double>(tail.tail.size()) / 16000.0);
    auto rest = std::move(tail).to_decode();
    auto text = transcription::finish_rolling(tail.handle, std::move(rest), transcription::decode_timeout(seconds));
    const auto& status = *tail.handle.status;
    if (status.decoded_samples.load() > 0) {
      speeds.push_back(SpeedRecord{app.settings().selected_model,
                                   app.transcription ? loaded_engine_backend(*app.transcription) : std::nullopt,
                                   static_cast<double>(status.decoded_samples.load()) / 16000.0,
                                   static_cast<double>(status.decode_nanos.load()) / 1e9, SpeedKind::Offline});
    }
    if (!text) {
      reason = text.error();
    } else if (!is_blank(*text)) {
      return filter_transcript(*text, app.settings(), false);
    } else {
      reason = "it produced no text";
    }
  }
  VIRETH_WARN(kLogTarget, "Rolling transcription abandoned ({}; {}); transcribing the full {:.2f}s recording instead",
              reason, summary, seconds);
  return whole_recording_run(app, samples, speeds);
}

std::optional<std::expected<std::string, std::string>> streaming_transcription_step(DictationApp& app,
                                                                                   double audio_seconds) {
  if (!app.transcription) return std::nullopt;
  const auto& manager = *app.transcription;
  auto sender = manager.stream_control()->take_input();
  if (!sender || !manager.stream_flag().load(std::memory_order_acquire)) return std::nullopt;
  auto reply = runtime::make_channel<std::optional<std::string>>();
  if (!sender->send(transcription::StreamFinalize{reply})) return std::nullopt;
  sender.reset();
  const auto limit = transcription::decode_timeout(audio_seconds);
  auto got = reply->receive_for(limit);
  if (std::holds_alternative<runtime::RecvError>(got)) {
    if (std::get<runtime::RecvError>(got) == runtime::RecvError::closed) return std::nullopt;
    manager.stream_flag().store(false, std::memory_order_release);
    return std::expected<std::string, std::string>(std::unexpected(fmt::format(
        "Timed out waiting {} for live transcription to finalize", transcription::format_duration(limit))));
  }
  auto text = std::get<std::optional<std::string>>(std::move(got));
  if (!text) return std::nullopt;
  auto filtered = filter_transcript(*text, app.settings(), false);
  manager.unload_if_immediate("streaming transcription");
  return std::expected<std::string, std::string>(std::move(filtered));
}

void cancel_rolling(DictationApp& app) {
  if (app.recording) app.recording->disarm_rolling();
}

namespace {

// The decode seconds of x seconds of audio on a session's cost line, through its 8 s and 19.6 s
// points, never below 0.
struct CostLine {
  double q = 0;
  double k = 0;
  explicit CostLine(const decode_config::DecodeCost& c)
      : q(c.short_s - 8 * std::max((c.long_s - c.short_s) / 11.6, 0.0)), k(std::max((c.long_s - c.short_s) / 11.6, 0.0)) {}
  double operator()(double x) const { return std::max(q + k * x, 0.0); }
};

// The seconds a piece has been decoding, never below 0.
double running_s(const transcription::PieceInFlight& piece, std::chrono::steady_clock::time_point now) {
  return std::max(std::chrono::duration<double>(now - piece.since).count(), 0.0);
}

// The wait and abort estimates of a pieces stop with a piece in flight (the abort not chosen yet):
// T the recording's length, P the end of the sealed audio.
StopDecision piece_estimates(const CostLine& cost, double t, double p, const transcription::PieceInFlight& piece,
                             double e) {
  const double s = piece.start_s, l = piece.length_s;
  StopDecision d;
  d.wait_s = std::max(cost(l) - e, 0.0) + (t - p > 0.01 ? cost(t - p + 2) : 0.0);
  d.abort_s = cost(t - s + std::max(l + (s - p), 0.0)) + 0.05;
  return d;
}

// "{:.2} s into {:.1} s ({:.1}..{:.1} s of {:.1} s)" for the piece in flight.
std::string piece_in_flight_text(const transcription::PieceInFlight& piece, double e, double t) {
  return fmt::format("{:.2f} s into {:.1f} s ({:.1f}..{:.1f} s of {:.1f} s)", e, piece.length_s, piece.start_s,
                     piece.start_s + piece.length_s, t);
}

// A windowed session's stop after it stepped down to pieces: its piece in flight is waited for
// or aborted as a pieces session's would be; with none in flight only the rest is left to decode.
StopDecision stepped_down_stop(const CostLine& cost, double factor, bool can_abort, double t, const SteppedDownFacts& f,
                               std::chrono::steady_clock::time_point now) {
  StopDecision d;
  std::string in_flight = "none";
  if (f.in_flight) {
    const double e = running_s(*f.in_flight, now);
    d = piece_estimates(cost, t, f.sealed_s, *f.in_flight, e);
    d.abort = can_abort && d.wait_s > d.abort_s;
    in_flight = piece_in_flight_text(*f.in_flight, e, t);
  } else {
    d.wait_s = t - f.sealed_s > 0.01 ? cost(t - f.sealed_s + 2) : 0.0;
  }
  VIRETH_INFO(kLogTarget, "C stop (stepped down to pieces): {} (wait ~{:.2f} s, abort ~{:.2f} s; cost line x{:.2f}); in flight {}",
              d.abort ? "abort" : "wait", d.wait_s, d.abort_s, factor, in_flight);
  return d;
}

}  // namespace

std::optional<StopDecision> stop_with_pieces_fallback(const settings::AppSettings& settings,
                                                      const std::optional<std::string>& backend,
                                                      const WindowStopFacts& f,
                                                      std::chrono::steady_clock::time_point now) {
  const auto scaled = scaled_decode_costs(settings, backend);
  if (!scaled) return std::nullopt;
  const CostLine cost(scaled->cost);
  const double t = f.recording_s;
  const bool can_abort = backend_can_abort(backend);
  if (f.stepped_down) return stepped_down_stop(cost, scaled->factor, can_abort, t, *f.stepped_down, now);
  const std::uint64_t ready = t >= 14 ? static_cast<std::uint64_t>(std::floor((t - 14) / 12)) + 1 : 0;
  StopDecision d;
  std::uint64_t done = f.windows_done;
  std::string in_flight = "none";
  if (f.in_flight_running_s) {
    const double left = t - 12.0 * static_cast<double>(done);
    d.abort_s = left > 0.01 ? cost((done > 0 ? 2 : 0) + left) + 0.05 : 0.05;
    if (!f.in_flight_is_dropout) ++done;
    const std::uint64_t m = std::max(ready, done);
    const double tail = t - 12.0 * static_cast<double>(m);
    d.wait_s = cost(19.6) * static_cast<double>(ready > done ? ready - done : 0) +
               std::max(cost(f.in_flight_length_s) - *f.in_flight_running_s, 0.0) +
               (tail > 0.01 ? cost((m > 0 ? 2 : 0) + tail) : 0.0);
    d.abort = can_abort && d.abort_s < d.wait_s;
    in_flight = fmt::format("{:.2f} s into {:.1f} s ({})", *f.in_flight_running_s, f.in_flight_length_s,
                            f.in_flight_is_dropout ? "a dropout re-decode" : "a window");
  } else {
    const std::uint64_t m = std::max(ready, done);
    const double tail = t - 12.0 * static_cast<double>(m);
    d.wait_s = tail > 0.01 ? cost((m > 0 ? 2 : 0) + tail) : 0.0;
  }
  VIRETH_INFO(kLogTarget, "C stop: {} (wait ~{:.2f} s, abort ~{:.2f} s{}; cost line x{:.2f}); {} windows done of {} ready, in flight {}",
              d.abort ? "abort" : "wait", d.wait_s, d.abort_s, can_abort ? "" : "; this backend cannot abort",
              scaled->factor, f.windows_done, ready, in_flight);
  return d;
}

std::optional<StopDecision> pieces_stop(const settings::AppSettings& settings, const std::optional<std::string>& backend,
                                        const PiecesStopFacts& f, std::chrono::steady_clock::time_point now) {
  if (!f.in_flight) return std::nullopt;
  const auto scaled = scaled_decode_costs(settings, backend);
  if (!scaled) return std::nullopt;
  const CostLine cost(scaled->cost);
  const double e = running_s(*f.in_flight, now);
  const bool can_abort = backend_can_abort(backend);
  StopDecision d = piece_estimates(cost, f.recording_s, f.sealed_s, *f.in_flight, e);
  d.abort = can_abort && f.session_abort && d.wait_s > d.abort_s;
  VIRETH_INFO(kLogTarget,
              "Pieces stop: {} (wait ~{:.2f} s, abort ~{:.2f} s{}; cost line x{:.2f} for the recent session speed); "
              "in flight {}",
              d.abort ? "abort" : "wait", d.wait_s, d.abort_s, can_abort ? "" : "; this backend cannot abort", scaled->factor,
              piece_in_flight_text(*f.in_flight, e, f.recording_s));
  return d;
}

}  // namespace vireth::actions
