// Segment intake, piece decoding and placing, the dropout re-decode and the finish of the
// stitched session.
#include "transcription/stitcher/stitched_session.h"

#include <algorithm>
#include <chrono>

#include "core/logging/log.h"
#include "transcription/sentence_marks/mark_words.h"
#include "transcription/stitcher/abort_scope.h"
#include "transcription/stitcher/decode_speed.h"
#include "transcription/stitcher/joined_text.h"

namespace vireth::stitcher {
namespace {

constexpr std::uint64_t kRedecodeShift = 48000;
constexpr std::uint64_t kMinRedecode = 16000;

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::uint64_t now_us() {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
  return std::max<std::uint64_t>(static_cast<std::uint64_t>(us), 1);
}

std::uint64_t align16(std::uint64_t v) { return v / 16 * 16; }

}  // namespace

StitchedSession::StitchedSession(std::shared_ptr<RollingProgress> progress, bool redecode_allowed)
    : progress_(std::move(progress)), redecode_allowed_(redecode_allowed) {
  carry_.reserve(kCarrySamples);
}

std::expected<void, std::string> StitchedSession::stitch_segments(std::span<const float> samples, const Decoder& decoder) {
  if (!gate_) {
    auto placed = decode_piece(samples, decoder);
    if (!placed) return std::unexpected(placed.error().message);
    return {};
  }
  const std::uint64_t seen = submitted_++;
  if (queueing_ || seen >= gate_->live_limit.load(std::memory_order_acquire) || gate_->stopped()) {
    queueing_ = true;
    pending_.insert(pending_.end(), samples.begin(), samples.end());
    if (progress_) progress_->samples_consumed.store(offset_ + pending_.size());
    return {};
  }
  const bool bind = gate_->bind_abort.load(std::memory_order_acquire);
  AbortScope abort_scope(bind ? gate_->abort : engine_abort::thread_abort_flag());
  gate_->decode_input.store(samples.size() + (overlap_on_ ? carry_.size() : 0));
  gate_->decode_offset.store(offset_);
  gate_->decode_segment_end.store(offset_ + samples.size());
  gate_->decode_start_us.store(now_us());
  auto placed = decode_piece(samples, decoder);
  gate_->decode_start_us.store(0);
  if (placed) return {};
  if (!placed.error().placed && gate_->stopped()) {
    VIRETH_DEBUG(kLogTarget, "Rolling piece at {} ms aborted at stop ({}); it and the rest are one piece",
                 samples_to_ms(offset_), placed.error().message);
    pending_.insert(pending_.end(), samples.begin(), samples.end());
    queueing_ = true;
    return {};
  }
  return std::unexpected(placed.error().message);
}

void StitchedSession::report_speed(double audio_s, double decode_s) {
  const SpeedOrders orders = report_decode_speed(guard_.get(), audio_s, decode_s, thread_cap_);
  if (orders.any) guard_triggered_ = true;
  if (orders.redecodes_off) redecode_allowed_ = false;
}

std::expected<void, StitchedSession::PieceFailure> StitchedSession::decode_piece(std::span<const float> segment,
                                                                                 const Decoder& decoder) {
  const std::size_t carry_used = overlap_on_ ? carry_.size() : 0;
  std::vector<float> input;
  input.reserve(carry_used + segment.size());
  input.insert(input.end(), carry_.begin(), carry_.begin() + static_cast<std::ptrdiff_t>(carry_used));
  input.insert(input.end(), segment.begin(), segment.end());

  const bool check_names = name_check::name_check_available();
  const auto start = Clock::now();
  DecodeResult result = [&] {
    std::optional<name_check::CaptureArm> arm;
    if (check_names) arm.emplace();
    return decoder(input);
  }();
  const double decode_s = seconds_since(start);
  if (!result) return std::unexpected(PieceFailure{result.error(), false});
  if (auto paced = engine_abort::paced_wait(input.size(), start); !paced) return std::unexpected(PieceFailure{paced.error(), false});
  report_speed(static_cast<double>(input.size()) / kSampleRate, decode_s);
  const bool timing = progress_ && progress_->timing.load(std::memory_order_acquire);
  if (timing || name_check_.timing) name_check_.decode_ms_after_stop += decode_s * 1000.0;
  if (check_names) {
    name_check::PieceInfo info{offset_, segment.size(), carry_used, timing, guard_triggered_, clock_ ? clock_() : std::nullopt};
    name_check::name_check_piece(name_check_, *result, info);
  } else {
    name_check::discard_capture();
  }
  if (progress_) {
    progress_->decodes.fetch_add(1);
    if (timing) {
      progress_->timed_decodes.fetch_add(1);
      progress_->decode_us.fetch_add(static_cast<std::uint64_t>(decode_s * 1e6));
    }
  }
  const std::int64_t a = samples_to_ms(offset_ - carry_used);
  const std::int64_t b = samples_to_ms(offset_);
  const SeamOutcome seam = check_word_times(stitch_, *result, a, b);
  switch (seam.kind) {
    case SeamKind::FirstSegment: break;
    case SeamKind::TwoWordGap: ++seams_two_word_; break;
    case SeamKind::OneWordFromLater:
    case SeamKind::OneWordFromEarlier:
    case SeamKind::OneWordRenderedTwice: ++seams_one_word_; break;
    case SeamKind::NoWordsInOverlap: ++seams_no_words_; break;
    case SeamKind::NoAnchor: ++seams_no_anchor_; break;
    case SeamKind::NoOverlap: ++seams_no_overlap_; break;
  }
  if (seam.kind != SeamKind::FirstSegment)
    VIRETH_DEBUG(kLogTarget, "Rolling seam at {} ms ({} ms of context): {}", b, b - a, seam_kind_text(seam.kind));
  std::expected<void, std::string> redecoded;
  if (seam.note && overlap_on_) {
    overlap_on_ = false;
    VIRETH_INFO(kLogTarget,
                "Rolling transcription: {}, so segments are joined as they are, without overlap, for the rest of this session",
                *seam.note);
  } else {
    redecoded = redecode_check(segment, carry_used, decoder);
  }
  // The buffers advance even when the re-decode failed: the piece is placed, and the next
  // segment must start after it.
  advance(segment);
  if (!redecoded) {
    if (gate_ && gate_->stopped()) return {};
    return std::unexpected(PieceFailure{redecoded.error(), true});
  }
  return {};
}

std::expected<void, std::string> StitchedSession::redecode_check(std::span<const float> segment, std::size_t carry_used,
                                                                 const Decoder& decoder) {
  if (!overlap_on_ || !redecode_allowed_) return {};
  if (progress_ && progress_->timing.load(std::memory_order_acquire)) return {};
  const OrderedPiece& last = stitch_.pieces.back();
  if (!last.words || last.words->empty()) return {};
  const std::vector<std::uint64_t> runs = unmarked_run_lengths(last);
  bool long_run = false;
  for (std::size_t i = last.kept_begin(); i < last.kept_end(); ++i) long_run = long_run || runs[i] >= kDropoutRun;
  if (!long_run) return {};
  const std::uint64_t n = segment.size();
  const auto piece_start = static_cast<std::int64_t>(offset_) - static_cast<std::int64_t>(carry_used);
  const std::int64_t from = std::max<std::int64_t>(piece_start - static_cast<std::int64_t>(kRedecodeShift),
                                                   static_cast<std::int64_t>(offset_) - static_cast<std::int64_t>(history_.size()));
  const std::uint64_t history_start = offset_ - history_.size();
  std::uint64_t start = align16(static_cast<std::uint64_t>(std::max<std::int64_t>(from, 0)));
  // Rounding down must not reach before the history: that audio is gone.
  if (start < history_start) start = align16(history_start + 15);
  const std::uint64_t end = align16(offset_ + n > kRedecodeShift ? offset_ + n - kRedecodeShift : 0);
  if (end < start + kMinRedecode) return {};
  std::vector<float> window;
  window.reserve(end - start);
  for (std::uint64_t p = start; p < end; ++p)
    window.push_back(p < offset_ ? history_[p - history_start] : segment[p - offset_]);
  const auto t0 = Clock::now();
  DecodeResult result = decoder(window);
  const double decode_s = seconds_since(t0);
  if (!result) return std::unexpected(result.error());
  if (auto paced = engine_abort::paced_wait(window.size(), t0); !paced) return std::unexpected(paced.error());
  report_speed(static_cast<double>(window.size()) / kSampleRate, decode_s);
  if (progress_ && progress_->timing.load(std::memory_order_acquire)) {
    progress_->timed_redecodes.fetch_add(1);
    progress_->redecode_us.fetch_add(static_cast<std::uint64_t>(decode_s * 1e6));
  }
  ++redecodes_run_;
  if (!result->words) return {};
  auto words = align_word_times(result->text, *result->words, samples_to_ms(start));
  if (words) stitch_.redecodes.back() = OrderedPiece{std::nullopt, result->text, std::move(*words), 0};
  return {};
}

void StitchedSession::advance(std::span<const float> segment) {
  const std::size_t keep = std::min(segment.size(), kCarrySamples);
  carry_.assign(segment.end() - static_cast<std::ptrdiff_t>(keep), segment.end());
  history_.insert(history_.end(), segment.begin(), segment.end());
  if (history_.size() > kHistorySamples)
    history_.erase(history_.begin(), history_.end() - static_cast<std::ptrdiff_t>(kHistorySamples));
  offset_ += segment.size();
  if (progress_) progress_->samples_consumed.store(offset_);
}

std::expected<void, std::string> StitchedSession::stitch_rolling_result(const Decoder& decoder) {
  // The stop decode runs without the gate's abort binding.
  AbortScope unbound(gate_ && gate_->bind_abort.load() ? nullptr : engine_abort::thread_abort_flag());
  if (!pending_.empty()) {
    std::vector<float> rest = std::move(pending_);
    pending_.clear();
    queueing_ = false;
    VIRETH_INFO(kLogTarget, "Rolling transcription: the last {:.1f} s decoded as one piece at stop",
                static_cast<double>(rest.size()) / kSampleRate);
    const std::shared_ptr<RollingGate> gate = std::move(gate_);
    auto placed = decode_piece(rest, decoder);
    gate_ = gate;
    if (!placed) return std::unexpected(placed.error().message);
  }
  const std::string joined = join_with_sentence_marks(stitch_);
  const auto [checked, applied] = name_check::name_check_text(joined, kept_word_times(stitch_.pieces), name_check_.fixes);
  if (name_check_.suspicious_words != 0 || name_check_.skipped_for_budget != 0)
    name_check::log_name_check_summary(kLogTarget, name_check_, applied);
  result_ = sentence_marks::add_final_full_stop(checked);
  return {};
}

std::string StitchedSession::built_text() const {
  const std::string joined = join_with_sentence_marks(stitch_);
  return name_check::name_check_text(joined, kept_word_times(stitch_.pieces), name_check_.fixes).first;
}

std::string StitchedSession::rolling_text() const { return result_ ? *result_ : built_text(); }

std::string StitchedSession::rolling_summary() const {
  const JoinCounts joins = stitch_.pieces.size() >= 2 ? join_counts(stitch_.pieces) : JoinCounts{};
  std::string line = fmt::format(
      "{} two-word, {} one-word, {} with no words in the overlap, {} with no anchor (both kept), {} without overlap; "
      "{} endings and {} capitals at joins",
      seams_two_word_, seams_one_word_, seams_no_words_, seams_no_anchor_, seams_no_overlap_, joins.endings, joins.capitals);
  if (redecode_allowed_) {
    const RedecodeOutcome r = apply_redecodes(stitch_);
    line += fmt::format("; {} dropout re-decodes ({} endings, {} capitals)", redecodes_run_, r.endings, r.capitals);
  }
  return line;
}

}  // namespace vireth::stitcher
