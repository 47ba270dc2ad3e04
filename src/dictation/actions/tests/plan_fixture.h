// Settings and speed records for the tests of the capture path, the plan at rest and the C
// decision, and a reset of the process-wide switches between tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "transcription/session_switches/session_switches.h"
#include "core/decode_config/decode_config.h"
#include "core/settings/app_settings.h"

namespace vireth::actions::testing {

inline const std::string kUnified(decode_config::kEnglishModel);
inline const std::string kOther = "vireth/other/other-Q8_0.gguf";

inline settings::MeasuredTranscriptionSpeed speed(std::string model, std::string backend, std::optional<double> stream,
                                                  std::optional<double> offline, std::vector<double> samples = {}) {
  settings::MeasuredTranscriptionSpeed s;
  s.model_id = std::move(model);
  s.backend = std::move(backend);
  s.stream_rtf = stream;
  s.offline_rtf = offline;
  s.offline_samples = std::move(samples);
  return s;
}

inline settings::AppSettings with_speeds(std::string model, std::vector<settings::MeasuredTranscriptionSpeed> speeds) {
  settings::AppSettings s;
  s.selected_model = std::move(model);
  s.measured_speeds = std::move(speeds);
  return s;
}

inline decode_config::DecodeCost config(std::string backend, std::int32_t threads, double short_s, double long_s,
                                        bool cpu = false) {
  return {std::move(backend), cpu, threads, short_s, long_s};
}

inline void reset_switches() {
  STORED_AUDIO_MODE.w12 = false;
  STORED_AUDIO_MODE.pieces = false;
  END_DECODE_TAIL = 0;
  PUNCTUATION_REPAIR = false;
  PIECES_PUNCTUATION_REPAIR = false;
  DECODE_COST_CACHE().replace(std::nullopt);
}

}  // namespace vireth::actions::testing
