// The stitched session: rolling segments decoded with the last 2 s of the previous segment in
// front, placed by their overlap anchors, optionally re-decoded where the model dropped its
// sentence marks, and finished at the stop into one text.
//
// Thread rules: the session is used by one thread at a time (the rolling worker); the gate and
// the progress record are shared and atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/engine_abort/engine_abort.h"
#include "audio/engine_abort/flat_wait.h"
#include "transcription/name_check/piece_check.h"
#include "transcription/stitcher/rolling_assembler.h"
#include "transcription/stitcher/word_times.h"

namespace vireth::stitcher {

inline constexpr std::size_t kCarrySamples = 32000;
inline constexpr std::size_t kHistorySamples = 80000;

// Shared with the dictation stop, which reads the live-decode status to wait or abort.
struct RollingGate {
  engine_abort::AbortFlag abort = std::make_shared<std::atomic<bool>>(false);
  std::atomic<bool> bind_abort{false};
  std::atomic<std::uint64_t> live_limit{UINT64_MAX};
  std::atomic<std::uint64_t> decode_start_us{0};  // 0: no decode runs
  std::atomic<std::uint64_t> decode_input{0};
  std::atomic<std::uint64_t> decode_offset{0};
  std::atomic<std::uint64_t> decode_segment_end{0};
  bool stopped() const { return abort->load(std::memory_order_acquire); }
};

struct RollingProgress {
  std::atomic<std::uint64_t> samples_consumed{0};
  std::atomic<bool> timing{false};
  std::atomic<std::uint64_t> decodes{0};
  std::atomic<std::uint64_t> timed_decodes{0};
  std::atomic<std::uint64_t> timed_redecodes{0};
  std::atomic<std::uint64_t> decode_us{0};
  std::atomic<std::uint64_t> redecode_us{0};
};

class StitchedSession final : public RollingAssembler {
 public:
  StitchedSession(std::shared_ptr<RollingProgress> progress, bool redecode_allowed);

  void set_gate(std::shared_ptr<RollingGate> gate) { gate_ = std::move(gate); }
  void set_guard(std::shared_ptr<engine_abort::DecodePaceMonitor> guard) { guard_ = std::move(guard); }
  // Seconds since the recording started, less pauses; used for the re-check budget.
  void set_recording_clock(std::function<std::optional<double>()> clock) { clock_ = std::move(clock); }
  void request_decode_timing() { name_check_.timing = true; }

  std::expected<void, std::string> stitch_segments(std::span<const float> samples, const Decoder& decoder);
  std::expected<void, std::string> stitch_rolling_result(const Decoder& decoder);
  std::string rolling_text() const;
  std::string rolling_summary() const;

  // The assembler interface: one sealed segment per call.
  std::expected<void, std::string> add_audio(std::span<const float> samples, const Decoder& decoder) override {
    return stitch_segments(samples, decoder);
  }
  std::expected<void, std::string> finish(const Decoder& decoder) override { return stitch_rolling_result(decoder); }
  std::string text() override { return rolling_text(); }
  std::string seam_summary() const override { return rolling_summary(); }

  const StitchState& stitch() const { return stitch_; }
  bool overlap_on() const { return overlap_on_; }
  bool redecode_allowed() const { return redecode_allowed_; }
  bool queueing() const { return queueing_; }
  std::uint64_t offset() const { return offset_; }
  std::uint64_t redecodes_run() const { return redecodes_run_; }
  std::size_t pending_samples() const { return pending_.size(); }
  std::size_t carry_samples() const { return carry_.size(); }
  const name_check::NameCheckState& name_check() const { return name_check_; }
  const std::optional<std::string>& result() const { return result_; }

 private:
  struct PieceFailure {
    std::string message;
    bool placed = false;  // the piece was placed before the failure (a failed re-decode)
  };
  std::expected<void, PieceFailure> decode_piece(std::span<const float> segment, const Decoder& decoder);
  std::expected<void, std::string> redecode_check(std::span<const float> segment, std::size_t carry_used,
                                                  const Decoder& decoder);
  void report_speed(double audio_s, double decode_s);
  void advance(std::span<const float> segment);
  std::string built_text() const;

  StitchState stitch_;
  std::vector<float> carry_;
  std::vector<float> history_;
  std::vector<float> pending_;
  name_check::NameCheckState name_check_;
  std::optional<std::string> result_;
  std::optional<std::int32_t> thread_cap_;
  std::uint64_t offset_ = 0;
  std::uint64_t seams_two_word_ = 0, seams_one_word_ = 0, seams_no_words_ = 0, seams_no_anchor_ = 0, seams_no_overlap_ = 0;
  std::shared_ptr<RollingProgress> progress_;
  std::uint64_t redecodes_run_ = 0;
  std::shared_ptr<RollingGate> gate_;
  std::uint64_t submitted_ = 0;
  std::shared_ptr<engine_abort::DecodePaceMonitor> guard_;
  bool guard_triggered_ = false;
  std::function<std::optional<double>()> clock_;  // set_recording_clock; empty unless a caller sets it
  bool overlap_on_ = true;
  bool redecode_allowed_;
  bool queueing_ = false;
};

}  // namespace vireth::stitcher
