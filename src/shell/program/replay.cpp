// The live rolling paths from a WAV file, and the paced replay.
#include "shell/program/replay.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json_wire/wire.h"
#include "dictation/actions/session_records.h"
#include "shell/program/headless.h"
#include "core/logging/log.h"
#include "audio/audio_manager/replay_pace.h"
#include "audio/audio_manager/rolling_capture.h"
#include "transcription/transcription_manager/backend_startup.h"
#include "transcription/transcription_manager/recording_driver.h"
#include "transcription/transcription_manager/rolling_worker.h"
#include "transcription/stitcher/stitched_session.h"
#include "core/strings/strings.h"
#include "transcription/window_join/windowed_session.h"

namespace vireth::shell {
namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t ms_since(Clock::time_point t) {
  const auto d = Clock::now() - t;
  return d.count() < 0 ? 0 : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

std::optional<double> parse_double(std::string_view text) {
  text = strings::trim(text);
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The C-windows stop: the windowed session sees no more audio while recording than its first N
// windows need (window N never becomes decodable); at the finish the audio held back joins the
// session's held audio, and the session decodes everything after window N − 1 as one piece.
class CappedWindows final : public stitcher::RollingAssembler {
 public:
  CappedWindows(std::unique_ptr<window_join::WindowedSession> session, std::uint64_t windows)
      : session_(std::move(session)), cap_(sample_cap(windows)) {}

  std::expected<void, std::string> add_audio(std::span<const float> samples, const stitcher::Decoder& decoder) override {
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(samples.size(), cap_ - fed_));
    fed_ += take;
    held_back_.insert(held_back_.end(), samples.begin() + static_cast<std::ptrdiff_t>(take), samples.end());
    return take == 0 ? std::expected<void, std::string>() : session_->add_audio(samples.first(take), decoder);
  }
  std::expected<void, std::string> finish(const stitcher::Decoder& decoder) override {
    session_->held.insert(session_->held.end(), held_back_.begin(), held_back_.end());
    held_back_.clear();
    return session_->finish(decoder);
  }
  std::string text() override { return session_->text(); }
  std::string seam_summary() const override { return session_->seam_summary(); }

 private:
  // Window k decodes once (k + 1) windows and the look-ahead are held: one sample less than
  // window N needs.
  static std::uint64_t sample_cap(std::uint64_t windows) {
    constexpr std::uint64_t most = (UINT64_MAX - window_join::kLookAhead) / window_join::kWindowSamples - 1;
    if (windows >= most) return UINT64_MAX;
    return (windows + 1) * window_join::kWindowSamples + window_join::kLookAhead - 1;
  }

  std::unique_ptr<window_join::WindowedSession> session_;
  const std::uint64_t cap_;
  std::uint64_t fed_ = 0;
  std::vector<float> held_back_;
};

}  // namespace

StopPlans stop_plans_from(const cli::CliArgs& a) {
  StopPlans plans;
  if (a.c_windows) plans.c_windows = CWindowsStopPlan{*a.c_windows, a.c_repairs.value_or(*a.c_windows), a.c_hook};
  if (a.pieces && a.pieces_merge) plans.pieces_merge = PiecesMergePlan{*a.pieces_merge, a.c_hook};
  return plans;
}

std::optional<std::pair<double, double>> parse_number_pair(std::string_view text) {
  const auto comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  auto rest = text.substr(comma + 1);
  const auto second_end = rest.find(',');
  const auto first = parse_double(text.substr(0, comma));
  const auto second = parse_double(rest.substr(0, second_end));
  if (!first || !second) return std::nullopt;
  return std::pair{*first, *second};
}

std::expected<RollingOutcome, std::string> rolling_pass(App& app, const transcription::TranscriptionManager& manager,
                                                        const std::string& model_id, std::span<const float> samples,
                                                        RollingKind kind, bool real_time, const StopPlans& plans) {
  auto settings = app.settings();
  settings.selected_model = model_id;
  const auto& a = app.args();
  std::unique_ptr<stitcher::RollingAssembler> assembler;
  std::shared_ptr<stitcher::RollingProgress> progress;
  std::shared_ptr<window_join::WindowStats> stats;
  if (kind == RollingKind::Pieces) {
    progress = std::make_shared<stitcher::RollingProgress>();
    auto session = std::make_unique<stitcher::StitchedSession>(progress, a.repair_endings);
    if (plans.pieces_merge) {
      auto gate = std::make_shared<stitcher::RollingGate>();
      gate->live_limit.store(plans.pieces_merge->from_piece);
      gate->bind_abort.store(plans.pieces_merge->hook);
      session->set_gate(std::move(gate));
    }
    assembler = std::move(session);
  } else {
    window_join::WindowedSessionOptions options;
    stats = std::make_shared<window_join::WindowStats>();
    options.stats = stats;
    options.end_decode_span = a.end_pad ? window_join::kEndDecodeSpan : 0;
    options.dropout_enabled = a.repair_endings;
    if (const auto& c = plans.c_windows) {
      auto stop = std::make_shared<window_join::WindowProgress>();
      stop->window_limit.store(c->repairs);
      stop->abort_armed.store(c->hook);
      options.progress = std::move(stop);
      assembler = std::make_unique<CappedWindows>(std::make_unique<window_join::WindowedSession>(std::move(options)), c->windows);
    } else {
      assembler = std::make_unique<window_join::WindowedSession>(std::move(options));
    }
  }
  auto handle = transcription::start_rolling(manager, settings, std::move(assembler));
  if (!handle.worker) return std::unexpected(std::string("the model cannot roll"));

  audio::RollingCapture capture(std::move(handle), kind == RollingKind::Windows);
  const auto t0 = Clock::now();
  for (std::size_t i = 0, chunk = 0; i < samples.size(); i += 480, ++chunk) {
    capture.take_block(samples.subspan(i, std::min<std::size_t>(480, samples.size() - i)));
    if (real_time) std::this_thread::sleep_until(t0 + std::chrono::milliseconds(30 * (chunk + 1)));
  }
  const auto t1 = Clock::now();
  const double audio_secs = static_cast<double>(samples.size()) / 16000.0;
  const auto limit = transcription::decode_timeout(audio_secs);

  RollingOutcome outcome;
  auto checked = std::move(capture).check(samples);
  std::optional<std::string> reason;
  std::string account;
  if (checked) {
    account = fmt::format("{} segment(s) sealed while recording ({})", checked->handle.counters->segments_sent.load(),
                          checked->sealed_up_to);
    auto rest = checked->continues_pause ? std::vector<float>{} : checked->tail;
    auto text = transcription::finish_rolling(checked->handle, std::move(rest), limit);
    if (!text) reason = text.error();
    else if (strings::trim(*text).empty()) reason = "it produced no text";
    else outcome.text = std::move(*text);
    if (reason) {
      transcription::shutdown_rolling(checked->handle);
      transcription::join_rolling_worker(checked->handle);
    }
  } else {
    reason = checked.error().message;
    account = "the capture check failed";
    transcription::shutdown_rolling(checked.error().handle);
    transcription::join_rolling_worker(checked.error().handle);
  }
  if (reason) {
    VIRETH_WARN(kLogTarget, "Rolling transcription abandoned ({}; {}); transcribing the full {:.2f}s recording instead", *reason,
                account, audio_secs);
    outcome.text = transcription::transcribe_with_stitching(manager, samples);
  }
  outcome.wait_ms = ms_since(t1);
  outcome.decodes = progress ? progress->decodes.load() : stats ? stats->windows.load() : 0;
  outcome.summary = account;
  return outcome;
}

int run_replay(App& app, const transcription::TranscriptionManager& manager, const std::string& model_id,
               std::span<const float> samples, const std::string& kind) {
  const auto period = actions::bump_session_counter();  // every return ends it
  const auto& a = app.args();
  const auto line = a.replay_line ? parse_number_pair(*a.replay_line) : std::nullopt;
  if (!line) {
    std::fputs("error: --replay needs --replay-line SHORT,LONG\n", stderr);
    return 2;
  }
  if (kind != "pieces" && kind != "c" && kind != "w12") {
    std::fputs("error: --replay takes pieces, c or w12\n", stderr);
    return 2;
  }
  const double pace = a.replay_pace.value_or(1.0);
  const auto throttle = a.replay_throttle ? parse_number_pair(*a.replay_throttle) : std::nullopt;
  audio::PacedReplayConfig pacing;
  pacing.mode = throttle ? 1 : 0;
  pacing.base_factor = pace;
  if (throttle) {
    pacing.threshold_s = throttle->first;
    pacing.late_factor = throttle->second;
  }
  pacing.label = "replay";
  pacing.short_s = line->first;
  pacing.long_s = line->second;
  audio::set_paced_replay_config(pacing);

  const bool guard = !a.replay_no_guard;
  const double prior = a.replay_prior.value_or(pace);
  const double live_scale = guard ? (std::isfinite(prior) && prior > 0 ? prior : 1.0) : 0.0;

  // "c": every window counts and the stop decides; "pieces": no push is held back before the stop.
  StopPlans plans;
  if (kind == "c") plans.c_windows = CWindowsStopPlan{UINT64_MAX, UINT64_MAX, true};
  if (kind == "pieces") plans.pieces_merge = PiecesMergePlan{UINT64_MAX, true};
  auto outcome = rolling_pass(app, manager, model_id, samples, kind == "pieces" ? RollingKind::Pieces : RollingKind::Windows,
                              true, plans);
  // From here on decodes are no longer paced.
  audio::set_paced_replay_config(std::nullopt);
  if (!outcome) {
    std::fputs("error: the model cannot roll\n", stderr);
    return 1;
  }
  using Json = nlohmann::json;
  const auto number = [](double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); };
  Json result = {
      {"audio_secs", number(static_cast<double>(samples.size()) / 16000.0)},
      {"decodes", guard ? outcome->decodes : 0},
      {"guard", guard},
      {"guard_summary", guard && !outcome->summary.empty() ? Json(outcome->summary) : Json(nullptr)},
      {"live_scale", number(live_scale)},
      {"pace", number(pace)},
      {"path", kind},
      {"seams", outcome->decodes > 0 ? outcome->decodes - 1 : 0},
      {"text", outcome->text ? *outcome->text : "error: " + outcome->text.error()},
      {"throttle", throttle ? Json::array({number(throttle->first), number(throttle->second)}) : Json(nullptr)},
      {"wait_ms", outcome->wait_ms},
  };
  std::fputs((wire::json_text(result) + "\n").c_str(), stdout);
  return outcome->text ? 0 : 1;
}

}  // namespace vireth::shell
