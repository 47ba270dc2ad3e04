// The capture-path choice, the session-path choice and the session plan with its guard.
#include "dictation/actions/capture_path.h"

#include <algorithm>
#include <cmath>

#include "transcription/session_switches/session_switches.h"
#include "core/decode_config/decode_config.h"
#include "core/logging/log.h"

namespace vireth::actions {
namespace {

constexpr double kWindowsReference = 19.6;
constexpr double kPiecesReference = 12.0;
constexpr std::uint32_t kMaxDefaultThreads = 8;

// The Parakeet Unified EN model streams too slowly at the edge of its speed for the live stream
// to keep up, so it takes W12 windows unless the offline figure is high enough.
bool windows_instead_of_stream(const std::optional<double>& offline) {
  return !(offline && 1.6 / *offline >= 0.8);
}

double pace_of(const std::optional<decode_config::DecodeCost>& line, const settings::MeasuredTranscriptionSpeed* record,
               const std::optional<double>& stable, double reference) {
  const auto offline = record ? record->offline_rtf : std::nullopt;
  if (line) {
    if (!offline || !(*offline > 0) || !std::isfinite(*offline)) return 1.0;
    const auto model = decode_config::cost_model(*line);
    const double time = std::max(model.predict(reference), 0.0);
    return time > 0 ? std::clamp((reference / time) / *offline, 0.5, 2.0) : 1.0;
  }
  if (offline && *offline > 0 && stable) return std::clamp(*stable / *offline, 0.5, 2.0);
  return 1.0;
}

std::uint32_t guard_threads(const EngineView& engine) {
  std::uint32_t threads = engine.engine_threads;
  if (threads == 0) {
    threads = engine.online_processors == 0 ? 1 : std::min(engine.online_processors, kMaxDefaultThreads);
  }
  if (engine.threads_cap > 0) threads = std::min(threads, static_cast<std::uint32_t>(engine.threads_cap));
  return threads;
}

}  // namespace

const decode_config::DecodeCost* cost_entry_for(const decode_config::DecodeCostTable& table, std::string_view backend) {
  if (table.chosen < table.configs.size() && table.configs[table.chosen].backend == backend) {
    return &table.configs[table.chosen];
  }
  for (const auto& c : table.configs) {
    if (c.backend == backend) return &c;
  }
  return nullptr;
}

std::string_view capture_path_name(CapturePath path) {
  switch (path) {
    case CapturePath::Stream: return "Stream";
    case CapturePath::Rolling: return "Rolling";
    case CapturePath::Windows: return "Windows";
  }
  return "Rolling";
}

CapturePath choose_capture_path(const settings::AppSettings& settings, const EngineView& engine) {
  const SpeedFigures figures = speed_figures_for(settings.measured_speeds, settings.selected_model, engine.backend);
  CapturePath path = CapturePath::Rolling;
  if (takes_live_stream(engine.model_streams, figures)) {
    path = settings.selected_model == decode_config::kEnglishModel && windows_instead_of_stream(figures.offline)
               ? CapturePath::Windows
               : CapturePath::Stream;
  }
  VIRETH_INFO(kLogTarget, "Capture path {}: model streams={}, backend {}, measured stream {}, offline {}",
              capture_path_name(path), engine.model_streams, engine.backend.value_or("not loaded yet"),
              speed_text(figures.stream), speed_text(figures.offline));
  return path;
}

bool live_preview(const settings::AppSettings& settings, const SpeedFigures& figures) {
  if (settings.overlay_style != settings::OverlayStyle::Live) return false;
  if (figures.offline) return 8.6 / *figures.offline < 0.8;
  return figures.stream && *figures.stream >= 1.5;
}

SessionPathChoice choose_session_path(std::string_view model_id) {
  if (model_id != decode_config::kEnglishModel) {
    return {SessionPath::Pieces, "pieces (C is gated on Parakeet Unified EN only)"};
  }
  return DECODE_COST_CACHE().with([&](const std::optional<decode_config::DecodeCostTable>& table) {
    if (table && table->model_id == model_id && table->c_path) {
      return SessionPathChoice{SessionPath::C, "C by this machine's decision (its dictations and cost lines, +1.0 s rule)"};
    }
    return SessionPathChoice{SessionPath::Pieces, "pieces by this machine's decision"};
  });
}

SessionPlan build_session_plan(const settings::AppSettings& settings, const EngineView& engine, CapturePath path) {
  SessionPlan plan;
  plan.path = path;
  bool c_session = false;
  bool pieces_session = false;
  if (path != CapturePath::Stream) plan.stats = std::make_shared<SessionStats>();
  if (path == CapturePath::Rolling) {
    const auto choice = choose_session_path(settings.selected_model);
    VIRETH_INFO(kLogTarget, "Session path: {}", choice.reason);
    const auto now = std::chrono::steady_clock::now();
    if (choice.path == SessionPath::C) {
      c_session = true;
      plan.c_session = std::make_shared<CSessionState>();
      plan.c_session->created = now;
    } else {
      pieces_session = true;
      plan.pieces_session = std::make_shared<PiecesSessionState>();
      plan.pieces_session->created = now;
      plan.pieces_session->abort = DECODE_COST_CACHE().copy().has_value() && engine.backend &&
                                   !engine.backend->empty() && *engine.backend != "onnx";
    }
  }
  publish_stored_audio_mode(c_session || path == CapturePath::Windows, pieces_session);
  if (path == CapturePath::Stream) return plan;

  auto guard = std::make_shared<FlatWaitGuard>();
  const auto* record = find_speed_record(settings.measured_speeds, settings.selected_model, engine.backend);
  if (record) guard->stable_offline = stable_offline_rtf(record->offline_samples);
  if (engine.backend) {
    const auto table = DECODE_COST_CACHE().copy();
    if (table && table->model_id == settings.selected_model) {
      if (const auto* entry = cost_entry_for(*table, *engine.backend)) guard->cost_line = *entry;
    }
  }
  guard->reference_s = pieces_session ? kPiecesReference : kWindowsReference;
  guard->pace = pace_of(guard->cost_line, record, guard->stable_offline, guard->reference_s);
  guard->threads = guard_threads(engine);
  guard->abort = plan.pieces_session ? plan.pieces_session->abort : false;
  guard->kind = c_session ? GuardKind::C : pieces_session ? GuardKind::Pieces : GuardKind::Neither;
  guard->current_pace = std::isnormal(guard->pace) && guard->pace > 0 ? guard->pace : 1.0;
  plan.guard = std::move(guard);
  return plan;
}

void SessionPlans::insert(const std::string& binding, SessionPlan plan) {
  std::lock_guard lock(mutex_);
  plans_.insert_or_assign(binding, std::move(plan));
}

std::optional<SessionPlan> SessionPlans::take(const std::string& binding) {
  std::lock_guard lock(mutex_);
  const auto it = plans_.find(binding);
  if (it == plans_.end()) return std::nullopt;
  SessionPlan plan = std::move(it->second);
  plans_.erase(it);
  return plan;
}

SessionPlans& SESSION_PLANS() {
  static SessionPlans plans;
  return plans;
}

}  // namespace vireth::actions
