// The wait model of pieces and C sessions, the verdict, the cost-line scale and the re-check.
#include "dictation/actions/c_decision.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include <fmt/format.h>

#include "dictation/actions/session_cut_plan.h"
#include "transcription/session_switches/session_switches.h"
#include "core/decode_config/decode_config.h"
#include "core/logging/log.h"
#include "audio/segmenter/segmenter.h"

namespace vireth::actions {
namespace {

constexpr double kDecisionSampleRate = 16000.0;
constexpr double kMinRecheckSeconds = 15.0;
constexpr std::size_t kMaxRecentDictations = 20;
constexpr std::size_t kMinDictations = 3;
constexpr std::size_t kSegmenterBuffer = 480;
constexpr double kLimit = 1.0;
constexpr double kHandOff = 0.08;   // from the last decode to the pasted text
constexpr double kAbortCost = 0.05; // stopping a decode in flight
constexpr double kContextCap = 2.0;
constexpr double kWindowStep = 12.0;
constexpr double kFirstWindowEnd = 14.0;

double cost(const decode_config::CostModel& line, double seconds) { return std::max(line.predict(seconds), 0.0); }

bool can_abort(const decode_config::DecodeCost& config) { return !config.backend.empty() && config.backend != "onnx"; }

double round_hundredths(double seconds) { return std::round(seconds * 100) / 100; }

}  // namespace

double pieces_wait(const decode_config::DecodeCost& config, const decode_config::DictationCuts& dictation) {
  const auto line = decode_config::cost_model(config);
  const double t = dictation.secs;
  double y = 0;
  double p = 0;
  std::optional<double> previous_len;
  struct InFlight {
    double start;
    double context;
  };
  std::optional<InFlight> in_flight;
  for (double c : dictation.cuts) {
    if (!(c > 0 && c < t)) continue;
    const double len = c - p;
    const double context = previous_len ? std::min(*previous_len, kContextCap) : 0.0;
    y = std::max(y, c) + cost(line, context + len);
    if (y > t && !in_flight) in_flight = InFlight{p, context};
    p = c;
    previous_len = len;
  }
  const double tail = t - p;
  const double rest = tail > 0.01 ? cost(line, (previous_len ? std::min(*previous_len, kContextCap) : 0.0) + tail) : 0;
  double wait = std::max(y - t, 0.0) + rest + kHandOff;
  if (can_abort(config) && in_flight) {
    const double abort = cost(line, in_flight->context + (t - in_flight->start)) + kAbortCost + kHandOff;
    if (abort < wait) wait = abort;
  }
  return wait;
}

double c_wait(const decode_config::DecodeCost& config, const decode_config::DictationCuts& dictation) {
  const auto line = decode_config::cost_model(config);
  const double t = dictation.secs;
  const double t_eps = t + 1e-9;
  const std::size_t windows =
      t_eps >= kFirstWindowEnd ? static_cast<std::size_t>(std::floor((t_eps - kFirstWindowEnd) / kWindowStep)) + 1 : 0;
  double y = 0;
  std::size_t q = 0;
  bool on_time = true;
  double remaining = 0;
  double after = 0;
  for (std::size_t j = 0; j < windows; ++j) {
    const double jd = static_cast<double>(j);
    const double end = kWindowStep * jd + kFirstWindowEnd;
    const double window_len = end - std::max(kWindowStep * jd - 5.6, 0.0);
    if (!on_time) {
      after += cost(line, window_len);
      continue;
    }
    const double redecode_len = (end - 3) - std::max(kWindowStep * jd - 8.6, 0.0);
    const double f = std::max(y, end) + cost(line, window_len);
    if (f > t) {
      remaining = f - t;
      on_time = false;
      continue;
    }
    q = j + 1;
    const double g = f + cost(line, redecode_len);
    if (g > t) {
      remaining = g - t;
      on_time = false;
    } else {
      y = g;
    }
  }
  const double tail = t - kWindowStep * static_cast<double>(windows);
  const double tail_cost = tail > 0.01 ? cost(line, (windows > 0 ? kContextCap : 0.0) + tail) : 0;
  const double w = after + remaining + tail_cost + kHandOff;
  if (on_time) return w;
  const double rest = t - kWindowStep * static_cast<double>(q);
  const double abort = rest > 0.01 ? cost(line, (q > 0 ? kContextCap : 0.0) + rest) + kAbortCost + kHandOff
                                   : kAbortCost + kHandOff;
  return can_abort(config) && abort < w ? abort : w;
}

CDecision c_decision_from_cuts(std::span<const decode_config::DictationCuts> dictations,
                               std::span<const decode_config::DecodeCost> configs,
                               const std::optional<std::string>& backend) {
  CDecision d;
  d.dictations = dictations.size();
  if (dictations.size() < kMinDictations || configs.empty()) return d;
  std::optional<double> best_pieces_median, best_pieces_p90;
  std::optional<std::size_t> best_c;
  std::vector<double> waits(dictations.size());
  for (std::size_t i = 0; i < configs.size(); ++i) {
    for (std::size_t k = 0; k < dictations.size(); ++k) waits[k] = pieces_wait(configs[i], dictations[k]);
    const auto [median, p90] = decode_config::median_and_p90(waits);
    best_pieces_median = best_pieces_median ? std::min(*best_pieces_median, median) : median;
    best_pieces_p90 = best_pieces_p90 ? std::min(*best_pieces_p90, p90) : p90;
    if (backend && configs[i].backend != *backend) continue;
    for (std::size_t k = 0; k < dictations.size(); ++k) waits[k] = c_wait(configs[i], dictations[k]);
    const auto [c_median, c_p90] = decode_config::median_and_p90(waits);
    if (!best_c || c_median < d.c_median || (c_median == d.c_median && c_p90 < d.c_p90)) {
      best_c = i;
      d.c_median = c_median;
      d.c_p90 = c_p90;
    }
  }
  d.pieces_median = *best_pieces_median;
  d.pieces_p90 = *best_pieces_p90;
  if (!best_c) return d;
  d.c_index = *best_c;
  d.verdict = d.c_median - d.pieces_median <= kLimit && d.c_p90 - d.pieces_p90 <= kLimit ? CVerdict::C : CVerdict::Pieces;
  return d;
}

std::string describe_c_decision(const CDecision& decision, std::span<const decode_config::DecodeCost> configs) {
  const std::string config = decision.c_index < configs.size()
                                 ? fmt::format("{} {} threads", configs[decision.c_index].backend,
                                               configs[decision.c_index].threads)
                                 : std::string("none");
  return fmt::format(
      "{} over {} dictations: best pieces wait median {:.2f} s, p90 {:.2f} s; C (a dropout re-decode after every "
      "window) on {} median {:.2f} s, p90 {:.2f} s ({:+.2f} / {:+.2f} s, limit +{:.1f} s)",
      decision.verdict == CVerdict::C ? "C" : "pieces", decision.dictations, decision.pieces_median,
      decision.pieces_p90, config, decision.c_median, decision.c_p90, decision.c_median - decision.pieces_median,
      decision.c_p90 - decision.pieces_p90, kLimit);
}

bool c_path_eligible(const settings::AppSettings& settings, const EngineView& engine) {
  if (settings.selected_model != decode_config::kEnglishModel) return false;
  return !takes_live_stream(engine.model_streams,
                            speed_figures_for(settings.measured_speeds, settings.selected_model, engine.backend));
}

double cost_line_scale(const settings::AppSettings& settings, const std::optional<std::string>& backend, bool c_path,
                       double short_s, double long_s) {
  const auto* record = find_speed_record(settings.measured_speeds, settings.selected_model, backend);
  const double reference = c_path ? 19.6 : 12.0;
  const double predicted = cost(decode_config::cost_model({"", false, 0, short_s, long_s}), reference);
  if (!record || !record->offline_rtf) return 1.0;
  const double o = *record->offline_rtf;
  if (!(o > 0) || !std::isfinite(o) || !(predicted > 0)) return 1.0;
  return std::clamp((reference / predicted) / o, 0.5, 2.0);
}

std::vector<decode_config::DecodeCost> scale_cost_lines(std::span<const decode_config::DecodeCost> configs,
                                                        double factor) {
  std::vector<decode_config::DecodeCost> out(configs.begin(), configs.end());
  for (auto& c : out) {
    c.short_s *= factor;
    c.long_s *= factor;
  }
  return out;
}

std::optional<ScaledDecodeCost> scaled_decode_costs(const settings::AppSettings& settings,
                                                    const std::optional<std::string>& backend) {
  const auto table = DECODE_COST_CACHE().copy();
  if (!table || !backend) return std::nullopt;
  const auto* entry = cost_entry_for(*table, *backend);
  if (!entry) return std::nullopt;
  const double m = cost_line_scale(settings, backend, table->c_path, entry->short_s, entry->long_s);
  return ScaledDecodeCost{scale_cost_lines(std::span(entry, 1), m).front(), m};
}

std::vector<double> pieces_cut_times(std::span<const float> samples) {
  Segmenter segmenter;
  std::vector<float> segment;
  std::size_t segment_start = 0;
  std::vector<double> cuts;
  for (std::size_t at = 0; at < samples.size(); at += kSegmenterBuffer) {
    const auto chunk = samples.subspan(at, std::min(kSegmenterBuffer, samples.size() - at));
    if (const auto cut = segmenter.find_cut(segment, chunk)) {
      if (cut->position > segment_start && cut->position <= at) {
        segment.erase(segment.begin(), segment.begin() + static_cast<std::ptrdiff_t>(cut->position - segment_start));
        segment_start = cut->position;
        cuts.push_back(round_hundredths(static_cast<double>(cut->position) / kDecisionSampleRate));
      }
    }
    segment.insert(segment.end(), chunk.begin(), chunk.end());
  }
  return cuts;
}

void recheck_c_decision(app::AppHandle& app, std::span<const float> samples, const EngineView& engine) {
  const double secs = static_cast<double>(samples.size()) / kDecisionSampleRate;
  if (secs < kMinRecheckSeconds) return;
  const auto cuts = pieces_cut_times(samples);

  std::lock_guard lock(SPEED_TABLE_LOCK);
  // The whole re-check runs inside one update of the store, so a setting changed meanwhile is
  // never written back with an old value.
  std::optional<settings::AppSettings> decided;
  auto written = app.store().update_settings([&](settings::AppSettings& s) {
    s.recent_dictations.push_back({round_hundredths(secs), cuts});
    if (s.recent_dictations.size() > kMaxRecentDictations) {
      s.recent_dictations.erase(s.recent_dictations.begin(),
                                s.recent_dictations.end() - static_cast<std::ptrdiff_t>(kMaxRecentDictations));
    }
    const bool eligible = c_path_eligible(s, engine);
    const auto table = std::find_if(s.decode_costs.begin(), s.decode_costs.end(),
                                    [&](const auto& t) { return t.model_id == s.selected_model; });
    if (table != s.decode_costs.end()) {
      double m = 1.0;
      if (engine.backend) {
        if (const auto* entry = cost_entry_for(*table, *engine.backend)) {
          m = cost_line_scale(s, engine.backend, table->c_path, entry->short_s, entry->long_s);
        }
      }
      const auto scaled = scale_cost_lines(table->configs, m);
      CDecision decision;
      if (eligible) decision = c_decision_from_cuts(s.recent_dictations, scaled, engine.backend);
      const bool was_c = table->c_path;
      const auto was_chosen = table->chosen;
      if (decision.verdict == CVerdict::C) {
        table->c_path = true;
        table->chosen = decision.c_index;
      } else {
        table->c_path = false;
        if (const auto fastest = decode_config::pick_fastest_decode_cost(table->configs, table->default_threads)) {
          table->chosen = *fastest;
        }
      }
      if (decision.verdict != CVerdict::Undecided) {
        VIRETH_INFO(kLogTarget, "C decision re-checked (cost lines x{:.2f} for the recent session speed): {}{}", m,
                    describe_c_decision(decision, scaled),
                    table->c_path != was_c || table->chosen != was_chosen ? " (changed)" : "");
      }
    }
    decided = s;
    return true;
  });
  if (!decided) return;  // the store reports its own failure to read
  if (!written) {
    VIRETH_ERROR(kLogTarget, "Failed to save the settings after the C decision re-check: {}", written.error());
  }
  session_cut_plan(*decided, engine);
}

}  // namespace vireth::actions
