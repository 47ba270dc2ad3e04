// The windowed session: a transcript assembled from fixed 12-second windows decoded while the
// user speaks (each with 5.6 s of lead-in and 2 s of look-ahead), repaired and joined at their
// seams, stepping down to stitched pieces when windows cannot keep up, and finished at the stop.
//
// Thread rules: used by one thread at a time (the rolling worker or the batch driver); `stats`,
// `progress` and `cost_model` are shared and safe from other threads.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "audio/engine_abort/flat_wait.h"
#include "transcription/name_check/piece_check.h"
#include "audio/segmenter/segmenter.h"
#include "transcription/stitcher/rolling_assembler.h"
#include "transcription/stitcher/word_times.h"
#include "transcription/window_join/cost_model.h"
#include "transcription/window_join/window_records.h"

namespace vireth::window_join {

inline constexpr std::string_view kLogTarget = "vireth_app_lib::window_join";
inline constexpr std::uint64_t kWindowSamples = 192000;
inline constexpr std::uint64_t kLookAhead = 32000;
inline constexpr std::uint64_t kLeadIn = 89600;
inline constexpr std::uint64_t kFrame = 480;
inline constexpr std::uint64_t kEndDecodeSpan = 96000;

struct PiecesState {
  vireth::Segmenter segmenter;
  stitcher::StitchState stitch;
  std::uint64_t pieces_start = 0;
  std::uint64_t frame_cursor = 0;
  std::uint64_t last_seam = 0;
  std::uint64_t piece_count = 0;
  bool last_held = false;
};

struct WindowCounters {
  std::uint64_t de_duplicated = 0, repeats_kept = 0, stall_repairs = 0, lead_repairs = 0, split_words = 0,
                join_endings = 0, join_capitals = 0, third_decodes = 0, third_inserted = 0, untimed = 0,
                end_endings = 0, dropout_redecodes = 0, dropout_endings = 0, dropout_capitals = 0, silent_tails = 0,
                silent_tails_at_finish = 0;
};

struct WindowedSessionOptions {
  std::shared_ptr<WindowStats> stats;            // required
  std::shared_ptr<WindowProgress> progress;      // C capture path only
  std::shared_ptr<DecodeCostModel> cost_model;   // read by the step-down guard
  std::uint64_t end_decode_span = 0;             // kEndDecodeSpan when the end decode is on
  bool dropout_enabled = false;
  bool stored_audio = false;                     // the stop-decode time counts from the start
};

class WindowedSession final : public stitcher::RollingAssembler {
 public:
  explicit WindowedSession(WindowedSessionOptions options);

  std::expected<void, std::string> add_audio(std::span<const float> samples, const stitcher::Decoder& decoder) override;
  std::expected<void, std::string> finish(const stitcher::Decoder& decoder) override;
  std::string text() override;
  std::string seam_summary() const override;

  // The fields; the operations of the windowed path (window repair, span decode, joins, the
  // step-down) work on them directly.
  std::vector<float> held;
  std::uint64_t held_start = 0;
  std::vector<float> levels;
  std::vector<DecodedWindow> windows;
  std::uint64_t next_window = 0;
  std::optional<std::size_t> last_kept;
  std::optional<PiecesState> pieces;  // set once the session steps down
  std::optional<std::string> stitched_text;
  std::optional<std::vector<name_check::TimedKeyRef>> stitched_words;
  std::optional<std::string> final_text;
  name_check::NameCheckState name_checks;
  double stop_decode_ms = 0;
  bool stop_decode_flag = false;
  std::shared_ptr<WindowStats> stats;
  std::shared_ptr<WindowProgress> progress;
  std::shared_ptr<DecodeCostModel> cost_model;
  std::uint64_t end_decode_span = 0;
  bool dropout_enabled = false;
  bool at_finish = false;
  std::optional<std::int32_t> thread_cap;
  std::int32_t decode_count = 0;
  std::uint8_t rest_rule = stitcher::kNoPieceRule;
  WindowCounters counters;
  std::shared_ptr<engine_abort::DecodePaceMonitor> speed_watch;  // optional decode speed watch
  std::function<std::optional<double>()> recording_clock;        // recording seconds, when it runs

  std::uint64_t held_end() const { return held_start + held.size(); }

 private:
  std::expected<void, std::string> window_loop(const stitcher::Decoder& decoder);
  std::expected<void, std::string> finish_windows(const stitcher::Decoder& decoder);
  std::expected<void, std::string> finish_rest_piece(const stitcher::Decoder& decoder);
  std::expected<void, std::string> finish_vocabulary(const stitcher::Decoder& decoder);
  void settle_marks_across_windows();
  void common_end();
};

// The step-down to pieces and the pieces feed (pieces mode).
bool guard_says_step_down(WindowedSession& s, std::uint64_t window_start, std::uint64_t window_end);
std::expected<void, std::string> step_down(WindowedSession& s, std::uint64_t window_start, const stitcher::Decoder& decoder);
std::expected<void, std::string> feed_pieces(WindowedSession& s, const stitcher::Decoder& decoder);
std::expected<void, std::string> decode_piece(WindowedSession& s, std::uint64_t cut, const stitcher::Decoder& decoder);
std::expected<stitcher::Decoded, std::string> decode_piece_span(WindowedSession& s, std::uint64_t start, std::uint64_t end,
                                                                const stitcher::Decoder& decoder);
std::string_view seam_rule_name(std::uint8_t rule);

// The window text assembly.
void push_spaced(std::string& text, std::string_view addition);
std::string window_text(const DecodedWindow& window);
std::pair<std::string, std::optional<std::vector<name_check::TimedKeyRef>>> windowed_text(const WindowedSession& s);
stitcher::Decoded windows_as_piece(std::span<const DecodedWindow> windows);

// The seam rule of placing a piece: check_word_times over the stitch state.
std::uint8_t stitch_piece(stitcher::StitchState& state, const stitcher::Decoded& piece, std::int64_t a, std::int64_t b);

}  // namespace vireth::window_join
