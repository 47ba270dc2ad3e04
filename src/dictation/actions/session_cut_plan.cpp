// The switches published at rest.
#include "dictation/actions/session_cut_plan.h"

#include <cmath>

#include <fmt/format.h>

#include "transcription/session_switches/session_switches.h"
#include "core/decode_config/decode_config.h"
#include "core/logging/log.h"

namespace vireth::actions {
namespace {

constexpr std::uint64_t kSampleRate = 16000;
constexpr std::uint64_t kMinTail = 48000;
constexpr std::uint64_t kMaxTail = 96000;

std::uint64_t end_decode_tail(bool windows, const std::optional<double>& stable) {
  if (!windows || !stable || !(*stable > 0) || !std::isfinite(*stable)) return 0;
  const double raw = std::floor(*stable * 0.1 * static_cast<double>(kSampleRate)) - 32000.0;
  if (raw < static_cast<double>(kMinTail)) return 0;
  const auto tail = static_cast<std::uint64_t>(std::min(raw, static_cast<double>(kMaxTail)));
  return tail / 16 * 16;
}

std::string stable_text(const std::optional<double>& stable) {
  return stable ? fmt::format("{:.2f}x", *stable) : std::string("unmeasured");
}

}  // namespace

void session_cut_plan(const settings::AppSettings& settings, const EngineView& engine) {
  std::optional<decode_config::DecodeCostTable> table;
  for (const auto& t : settings.decode_costs) {
    if (t.model_id == settings.selected_model) {
      table = t;
      break;
    }
  }
  DECODE_COST_CACHE().replace(std::move(table));

  const SpeedFigures figures = speed_figures_for(settings.measured_speeds, settings.selected_model, engine.backend);
  const bool live = takes_live_stream(engine.model_streams, figures);
  bool windows = false;
  bool c = false;
  bool w12 = false;
  bool pieces = false;
  if (live && settings.selected_model == decode_config::kEnglishModel) {
    windows = !figures.offline || 1.6 / *figures.offline < 0.8;
    w12 = windows;
  } else if (!live) {
    c = choose_session_path(settings.selected_model).path == SessionPath::C;
    w12 = c;
    pieces = !c;
  }
  publish_stored_audio_mode(w12, pieces);

  const auto* record = find_speed_record(settings.measured_speeds, settings.selected_model, engine.backend);
  const std::optional<double> stable = record ? stable_offline_rtf(record->offline_samples) : std::nullopt;

  const std::uint64_t tail = end_decode_tail(windows, stable);
  if (tail != END_DECODE_TAIL.load(std::memory_order_acquire)) {
    const std::string shown =
        tail == 0 ? std::string("off")
                  : fmt::format("{:.1f} s + 2 s of silence", static_cast<double>(tail) / static_cast<double>(kSampleRate));
    VIRETH_INFO(kLogTarget, "End decode for the last word's ending: {} (stable offline speed {})", shown,
                stable_text(stable));
  }
  END_DECODE_TAIL.store(tail, std::memory_order_release);

  const bool repair = c || (windows && stable && 3.2 / *stable < 0.8);
  if (repair != PUNCTUATION_REPAIR.load(std::memory_order_acquire)) {
    VIRETH_INFO(kLogTarget, "Punctuation dropout repair: {}", repair ? "on" : "off");
  }
  PUNCTUATION_REPAIR.store(repair, std::memory_order_release);

  if (PIECES_PUNCTUATION_REPAIR.load(std::memory_order_acquire)) {
    VIRETH_INFO(kLogTarget, "Pieces punctuation dropout repair: {} (stable offline speed {})", "off",
                stable_text(stable));
  }
  PIECES_PUNCTUATION_REPAIR.store(false, std::memory_order_release);
}

void session_cut_plan(app::AppHandle& app, const EngineView& engine) {
  auto settings = app.store().get_settings();
  session_cut_plan(settings ? *settings : settings::AppSettings{}, engine);
}

}  // namespace vireth::actions
