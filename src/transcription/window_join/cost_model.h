// The decode cost model the step-down guard and the dropout re-decode read: the decode speed or
// its cost line, the slow-down factors, whether a stop can abort a decode, and the decisions
// taken. Shared with the dictation behind one lock.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vireth::window_join {

inline constexpr std::string_view kFlatWaitTarget = "vireth_app_lib::flat_wait";

struct CostLine {
  double short_s = 0;  // decode seconds of about 8 s of audio
  double long_s = 0;   // decode seconds of about 19.6 s of audio
};

struct DecodeCostModel {
  std::mutex mutex;
  std::optional<double> rate;
  std::optional<CostLine> cost_line;
  double speed_factor = 1.0;
  double last_speed_factor = 1.0;
  bool abortable = false;
  int path = 0;  // 1 C capture path, 2 guard off, other Windows path
  std::function<std::optional<double>()> position;  // recording position in seconds, asked outside the lock
  std::vector<std::string> notes;
  bool dropout_off = false;
  bool stepped_down = false;
};

// The model's numbers, read under its lock.
struct CostSnapshot {
  std::optional<double> rate;
  std::optional<CostLine> cost_line;
  double factor = 1.0;
  bool abortable = false;
};

// Cost line present, or a positive rate.
bool cost_model_ready(const CostSnapshot& model);
// Decode seconds for x seconds of audio.
double decode_cost(const CostSnapshot& model, double x);
// The largest wait at a stop over 41 stop moments while a decode of `decode` seconds runs:
// finishing it and then decoding the audio behind it (`behind` seconds when it starts), or, when
// the decode can be aborted, abandoning it and decoding the audio from `abort_behind` seconds
// before its start. Maxima and minima ignore unordered values.
double stop_wait(const CostSnapshot& model, double decode, double behind, double abort_behind);

// Reads the model's numbers under its lock.
CostSnapshot snapshot_of(DecodeCostModel& model);

}  // namespace vireth::window_join
