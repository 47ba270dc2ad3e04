// The speed self-test's measurements (see speed.h).
#include "startup/self_test/speed.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "audio/engine_abort/self_test_registry.h"
#include "core/decode_config/decode_config.h"
#include "core/logging/log.h"
#include "dictation/actions/c_decision.h"
#include "dictation/actions/speed_records.h"
#include "transcription/transcription_manager/native_model.h"

namespace vireth::self_test {
namespace {

namespace tb = transcribe::binding;
using decode_config::DecodeCost;

constexpr int kRunsPerClip = 3;

// Registers the flag as the running self-test for as long as this lives.
class Registration {
 public:
  explicit Registration(const engine_abort::AbortFlag& cancel) { engine_abort::register_self_test(cancel); }
  ~Registration() { engine_abort::unregister_self_test(); }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;
};

double median_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Times one thread count on `model`: a warm-up decode of the short clip, then three of each clip.
std::expected<DecodeCost, std::string> time_threads(const transcription::NativeModel& model, bool cpu,
                                                    std::int32_t threads, std::span<const float> short_clip,
                                                    std::span<const float> long_clip,
                                                    const engine_abort::AbortFlag& cancel) {
  tb::SessionOptions options;
  options.n_threads = threads;
  auto session = model.model.new_session(options);
  if (!session) return std::unexpected(session.error().text());
  session->set_abort_flag(cancel ? cancel : std::make_shared<std::atomic<bool>>(false));
  const tb::RunOptions run_options;
  if (auto warm = timed_run(*session, short_clip, run_options, cancel); !warm) return std::unexpected(warm.error());
  DecodeCost row{model.backend, cpu, threads, 0, 0};
  for (auto [clip, median] : {std::pair{short_clip, &row.short_s}, std::pair{long_clip, &row.long_s}}) {
    std::vector<double> times;
    for (int run = 0; run < kRunsPerClip; ++run) {
      auto seconds = timed_run(*session, clip, run_options, cancel);
      if (!seconds) return std::unexpected(seconds.error());
      times.push_back(*seconds);
    }
    *median = median_of(std::move(times));
  }
  return row;
}

// The capture-path decision on the table's rows scaled to recent sessions (steps of the table's
// measurement after the choice).
void decide_capture_path(SpeedTestHost& host, decode_config::DecodeCostTable& table) {
  const auto dictations = host.recent_dictations();
  const double factor = host.session_speed_factor(table.configs, table.chosen);
  const auto scaled = actions::scale_cost_lines(table.configs, factor);
  const auto decision = actions::c_decision_from_cuts(dictations, scaled, host.loaded_backend());
  if (decision.verdict == actions::CVerdict::Undecided) {
    VIRETH_INFO(kLogTarget, "C decision: pieces ({} of {} dictations of 15 s or more so far)", dictations.size(), 3);
    return;
  }
  if (decision.verdict == actions::CVerdict::C && decision.c_index < table.configs.size()) {
    table.c_path = true;
    table.chosen = decision.c_index;
  }
  VIRETH_INFO(kLogTarget, "C decision (cost lines x{:.2f} for the recent session speed): {}", factor,
              actions::describe_c_decision(decision, scaled));
}

}  // namespace

RegisteredThreadAbort::RegisteredThreadAbort(bool wanted) {
  if (!wanted) return;
  if (auto flags = engine_abort::registered_self_test(); flags && flags->engine_abort) {
    previous_ = engine_abort::thread_abort_flag();
    engine_abort::set_thread_abort_flag(flags->engine_abort);
    installed_ = true;
  }
}

RegisteredThreadAbort::~RegisteredThreadAbort() {
  if (installed_) engine_abort::set_thread_abort_flag(previous_);
}

bool needs_engine_abort(std::span<const settings::MeasuredTranscriptionSpeed> speeds, std::string_view model_id,
                        std::string_view backend) {
  if (backend == "CPU") return true;
  const auto last = std::find_if(speeds.rbegin(), speeds.rend(),
                                 [&](const auto& s) { return s.model_id == model_id && s.backend == backend; });
  return last == speeds.rend() || !last->offline_rtf || !(*last->offline_rtf > 0) || 19.6 / *last->offline_rtf > 1.0;
}

std::string debug_form(const SpeedOutcome& outcome) {
  switch (outcome.kind) {
    case SpeedOutcome::Kind::Measured: return fmt::format("Measured {{ rtf: {} }}", outcome.rtf);
    case SpeedOutcome::Kind::Failed: return fmt::format("Failed({})", wire::debug_quoted(outcome.text));
    case SpeedOutcome::Kind::Skipped: break;
  }
  return fmt::format("Skipped({})", wire::debug_quoted(outcome.text));
}

std::uint32_t default_thread_count(std::uint32_t online_processors) {
  return online_processors == 0 ? 1 : std::min<std::uint32_t>(online_processors, 8);
}

std::vector<std::int32_t> thread_candidates(std::optional<std::uint32_t> physical, std::uint32_t logical,
                                            std::uint32_t default_count, std::int32_t cap) {
  std::vector<std::int32_t> out;
  const auto add = [&](std::uint32_t count) {
    if (count < 1 || cap < 1 || count > static_cast<std::uint32_t>(cap)) return;
    const auto t = static_cast<std::int32_t>(count);
    if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
  };
  if (physical) add(*physical);
  add(logical);
  add(default_count);
  if (out.empty()) out.push_back(std::max(cap, 1));
  return out;
}

std::vector<float> short_clip(std::span<const float> recording) {
  const auto n = std::min(recording.size(), kShortClipSamples);
  return {recording.begin(), recording.begin() + static_cast<std::ptrdiff_t>(n)};
}

std::vector<float> long_clip(std::span<const float> recording) {
  std::vector<float> clip;
  if (recording.empty()) return clip;
  clip.reserve(kLongClipSamples);
  while (clip.size() < kLongClipSamples) {
    const auto take = std::min(kLongClipSamples - clip.size(), recording.size());
    clip.insert(clip.end(), recording.begin(), recording.begin() + static_cast<std::ptrdiff_t>(take));
  }
  return clip;
}

std::expected<double, std::string> timed_run(tb::Session& session, std::span<const float> clip,
                                             const tb::RunOptions& options, const engine_abort::AbortFlag& cancel) {
  if (is_cancelled(cancel)) return std::unexpected(std::string("cancelled"));
  const auto start = std::chrono::steady_clock::now();
  std::expected<tb::TranscriptionResult, tb::BindingError> result;
  {
    const RegisteredThreadAbort abort(true);
    result = session.run(clip, options);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (is_cancelled(cancel)) return std::unexpected(std::string("cancelled"));
  if (!result) return std::unexpected(result.error().text());
  return seconds;
}

std::expected<std::vector<DecodeCost>, std::string> time_backend(const std::string& path, bool cpu,
                                                                 std::span<const std::int32_t> threads,
                                                                 std::span<const float> short_clip,
                                                                 std::span<const float> long_clip,
                                                                 const engine_abort::AbortFlag& cancel) {
  auto model = transcription::load_native_model(path, 0, cpu ? transcription::NativeBackend::Cpu
                                                             : transcription::NativeBackend::Auto);
  if (!model) return std::unexpected(model.error());
  std::vector<DecodeCost> rows;
  for (const auto t : threads) {
    auto row = time_threads(**model, cpu, t, short_clip, long_clip, cancel);
    if (!row) return std::unexpected(row.error());
    rows.push_back(std::move(*row));
  }
  return rows;
}

std::optional<decode_config::DecodeCostTable> run_speed_selftest(SpeedTestHost& host, std::span<const float> recording,
                                                                  std::int64_t measured_at,
                                                                  std::span<const std::int32_t> threads,
                                                                  std::int32_t todays_threads) {
  const auto model_id = host.selected_model_id();
  if (model_id.empty()) return std::nullopt;
  const auto short_samples = short_clip(recording);
  const auto long_samples = long_clip(recording);
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  std::vector<DecodeCost> rows;
  bool stopped = false;
  {
    const Registration registration(cancel);
    if (is_cancelled(cancel) || host.recording_live()) stopped = true;
    for (const bool cpu : {false, true}) {
      if (stopped || is_cancelled(cancel)) {
        stopped = true;
        break;
      }
      auto timed = host.time_backend(cpu, threads, short_samples, long_samples, cancel);
      if (!timed) {
        if (is_cancelled(cancel)) {
          stopped = true;
          break;
        }
        VIRETH_WARN(kLogTarget, "Speed self-test table: {} backend not timed ({})", cpu ? "CPU" : "Auto", timed.error());
        continue;
      }
      for (auto& row : *timed) {
        const bool present = std::any_of(rows.begin(), rows.end(), [&](const DecodeCost& r) {
          return r.backend == row.backend && r.threads == row.threads;
        });
        if (!present) rows.push_back(std::move(row));
      }
    }
  }
  if (stopped || rows.empty() || host.recording_live()) return std::nullopt;
  const auto chosen = decode_config::pick_fastest_decode_cost(rows, todays_threads);
  if (!chosen) return std::nullopt;

  decode_config::DecodeCostTable table;
  table.model_id = model_id;
  table.measured_at = measured_at;
  table.default_threads = todays_threads;
  table.configs = std::move(rows);
  table.chosen = *chosen;
  table.c_path = false;
  table.fingerprint = host.fingerprint();
  if (host.c_decision_applies()) decide_capture_path(host, table);
  host.store_decode_cost_table(table);
  return table;
}

SpeedOutcome measure_speed_once(SpeedTestHost& host, std::span<const float> recording, std::int64_t now,
                                std::int32_t thread_cap) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  const Registration registration(cancel);
  if (is_cancelled(cancel) || host.recording_live()) return SpeedOutcome::skipped("a recording is live");
  const auto model_id = host.selected_model_id();
  if (model_id.empty()) return SpeedOutcome::skipped("no model selected");
  const auto backend = host.loaded_backend();
  if (!backend) return SpeedOutcome::skipped("the model is not loaded");

  const auto fingerprint = host.fingerprint();
  const auto speeds = host.measured_speeds();
  const auto same = [&](const settings::MeasuredTranscriptionSpeed& s) {
    return s.model_id == model_id && s.backend == *backend;
  };
  const auto first = std::find_if(speeds.begin(), speeds.end(), same);
  if (first != speeds.end() && first->offline_rtf && !first->offline_samples.empty() && first->fingerprint == fingerprint)
    return SpeedOutcome::skipped("measured on this app version and hardware");

  const bool needs_abort = needs_engine_abort(speeds, model_id, *backend);
  const std::int32_t threads = std::min(thread_cap, 2);
  std::expected<SelfTestRun, std::string> run;
  {
    const RegisteredThreadAbort abort(needs_abort);
    run = host.transcribe_clip(recording, threads, cancel);
  }
  if (is_cancelled(cancel) || host.recording_live()) return SpeedOutcome::skipped("a recording started");
  if (!run) return SpeedOutcome::failed(run.error());

  const auto updated = actions::update_measured_speeds(speeds, model_id, *backend, true, static_cast<std::uint64_t>(now),
                                                       run->audio_seconds, run->compute_seconds, true);
  if (!updated) return SpeedOutcome::skipped("the measurement was not stored");
  auto list = *updated;
  for (auto& s : list)
    if (same(s)) s.fingerprint = fingerprint;
  host.store_measured_speeds(std::move(list));
  return SpeedOutcome::measured(run->audio_seconds / run->compute_seconds);
}

wire::OrderedJson write_speed_table(const decode_config::DecodeCostTable& table) {
  return decode_config::write_value(table, wire::FloatForm::stored);
}

}  // namespace vireth::self_test
