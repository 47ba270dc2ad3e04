// How a dictation's audio becomes text while it is recorded: the capture path (the model's live
// stream, rolling pieces, or overlapping 12 s windows), the session path of a rolling session
// (plain pieces or C), the per-binding session plan and the flat-wait guard of the stop.
// Starting the matching worker belongs to the dictation start, which hands these records on.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "dictation/actions/speed_figures.h"
#include "core/decode_config/cost_records.h"
#include "core/settings/app_settings.h"

namespace vireth::actions {

enum class CapturePath : std::uint8_t { Stream = 0, Rolling = 1, Windows = 2 };
// "Stream", "Rolling", "Windows".
std::string_view capture_path_name(CapturePath path);

// What the transcription manager and the engine layer report for the selected model; the
// caller fills it from the loaded engine.
struct EngineView {
  bool model_streams = false;          // the selected model supports streaming (false: unknown model)
  std::optional<std::string> backend;  // the loaded engine's back end; none when nothing is loaded
  std::uint32_t engine_threads = 0;    // the engine layer's thread count for model and back end; 0 none
  std::uint32_t online_processors = 0; // 0: unknown
  std::int32_t threads_cap = 0;        // the process-wide engine thread cap; 0 or less: none
};

// Chooses the path and logs "Capture path {}: …". The caller aborts a running speed self-test.
CapturePath choose_capture_path(const settings::AppSettings& settings, const EngineView& engine);

// Whether a Windows session also runs the live stream for the overlay's live text.
bool live_preview(const settings::AppSettings& settings, const SpeedFigures& figures);

enum class SessionPath { Pieces, C };
struct SessionPathChoice {
  SessionPath path;
  std::string_view reason;
};
// Reads the decode-cost cache under its shared lock.
SessionPathChoice choose_session_path(std::string_view model_id);

struct SessionStats {};  // filled by the assembler

struct CSessionState {
  std::chrono::steady_clock::time_point created;
  std::shared_ptr<std::atomic<std::uint64_t>> counter = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::int64_t first_marker = -1;
  std::int64_t second_marker = -1;
  std::uint64_t block[4] = {};
  bool first_flag = true;
  bool second_flag = true;
};

struct PiecesSessionState {
  std::chrono::steady_clock::time_point created;
  std::shared_ptr<std::atomic<std::uint64_t>> counter = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::int64_t marker = -1;
  std::uint64_t block[4] = {};
  bool abort = false;
};

// The entry of a decode-cost table for a back end: the one at `chosen` when it is of that back
// end, else the first of it; null when the table has none.
const decode_config::DecodeCost* cost_entry_for(const decode_config::DecodeCostTable& table, std::string_view backend);

enum class GuardKind { C, Pieces, Neither };

// What the stop reads to bound its wait for the last text.
struct FlatWaitGuard {
  std::optional<double> stable_offline;
  std::optional<decode_config::DecodeCost> cost_line;  // the entry used for this session
  double reference_s = 0;  // 19.6 for Windows and C, 12 for pieces
  double pace = 1.0;
  std::uint32_t threads = 1;
  bool abort = false;
  GuardKind kind = GuardKind::Neither;
  std::vector<double> waits;
  std::uint64_t count = 0;
  double current_pace = 1.0;  // the pace, or 1.0 when it is not a normal positive number
};

struct SessionPlan {
  std::shared_ptr<SessionStats> stats;
  std::shared_ptr<CSessionState> c_session;
  std::shared_ptr<PiecesSessionState> pieces_session;
  std::shared_ptr<FlatWaitGuard> guard;
  CapturePath path = CapturePath::Rolling;
};

// Builds the plan of a path (steps 1 to 3 of the start: the session records, the stored-audio
// mode, the guard); `build` logs the session path of a rolling session.
SessionPlan build_session_plan(const settings::AppSettings& settings, const EngineView& engine, CapturePath path);

// The plans of the bindings, behind one mutex held only for an insert or a removal.
class SessionPlans {
 public:
  // Replaces (and drops) a previous plan of the binding.
  void insert(const std::string& binding, SessionPlan plan);
  std::optional<SessionPlan> take(const std::string& binding);

 private:
  std::mutex mutex_;
  std::map<std::string, SessionPlan> plans_;
};
SessionPlans& SESSION_PLANS();

}  // namespace vireth::actions
