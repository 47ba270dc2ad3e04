// The flat-wait guard that steps a windowed session down to pieces, the pieces feed, and the
// piece decodes of pieces mode and of the rest piece.
#include <fmt/format.h>


#include "core/logging/log.h"
#include "transcription/stitcher/abort_scope.h"
#include "transcription/window_join/dropout.h"
#include "transcription/window_join/span_decode.h"
#include "transcription/window_join/windowed_session.h"

namespace vireth::window_join {
namespace {

constexpr double kLagLimit = 12.0;
constexpr double kStepDownWaitSlack = 1.0;
constexpr double kPieceDecode = 15.0;
constexpr double kPieceBehind = 13.0;
constexpr std::uint64_t kOverlap = 32000;
constexpr double kPieceDeadlineLead = 64000;

}  // namespace

std::uint8_t stitch_piece(stitcher::StitchState& state, const stitcher::Decoded& piece, std::int64_t a, std::int64_t b) {
  return static_cast<std::uint8_t>(stitcher::check_word_times(state, piece, a, b).kind);
}

std::string_view seam_rule_name(std::uint8_t rule) { return stitcher::seam_kind_text(rule); }

bool guard_says_step_down(WindowedSession& s, std::uint64_t window_start, std::uint64_t window_end) {
  if (!s.cost_model) return false;
  int path = 0;
  {
    std::lock_guard lock(s.cost_model->mutex);
    if (s.cost_model->stepped_down || s.cost_model->path == 2) return false;
    path = s.cost_model->path;
  }
  const CostSnapshot m = snapshot_of(*s.cost_model);
  if (!cost_model_ready(m)) return false;
  const double now = static_cast<double>(s.held_end()) / stitcher::kSampleRate;
  double free = now;
  if (s.cost_model->position)
    if (const auto p = s.cost_model->position()) free = std::max(now, *p);
  const double ws = static_cast<double>(window_start) / stitcher::kSampleRate;
  const double we = static_cast<double>(window_end) / stitcher::kSampleRate;
  const double span = static_cast<double>((window_end + kLookAhead) - (window_start > kLeadIn ? window_start - kLeadIn : 0)) / stitcher::kSampleRate;
  const double decode = m.factor * decode_cost(m, span);
  const double lag = free + decode - we;
  const double w = stop_wait(m, decode, free - we, free - ws);
  const double p = stop_wait(m, m.factor * decode_cost(m, kPieceDecode), 0, kPieceBehind);
  if (!(lag > kLagLimit || w > p + kStepDownWaitSlack)) return false;
  const std::string note = fmt::format(
      "windows to pieces at {:.1f} s ({}): the window to {:.1f} s would end with {:.1f} s undecoded beyond it (limit {:.0f} s) and a "
      "stop then could wait {:.2f} s (pieces {:.2f} s + {:.1f} s)",
      ws, path == 1 ? "C" : "W12", we, lag, kLagLimit, w, p, kStepDownWaitSlack);
  {
    std::lock_guard lock(s.cost_model->mutex);
    s.cost_model->dropout_off = true;
    s.cost_model->stepped_down = true;
    s.cost_model->notes.push_back(note);
  }
  VIRETH_INFO(kFlatWaitTarget, "Flat-wait guard: {}", note);
  return true;
}

std::expected<void, std::string> step_down(WindowedSession& s, std::uint64_t window_start, const stitcher::Decoder& decoder) {
  s.dropout_enabled = false;
  transfer_dropout_marks(s);
  PiecesState state;
  state.pieces_start = std::min(window_start, s.held_end());
  if (!s.windows.empty()) stitch_piece(state.stitch, windows_as_piece(s.windows), 0, 0);
  if (s.progress) s.progress->stepped_down.store(true);
  state.frame_cursor = state.last_seam = state.pieces_start;
  s.pieces = std::move(state);
  return feed_pieces(s, decoder);
}

std::expected<void, std::string> feed_pieces(WindowedSession& s, const stitcher::Decoder& decoder) {
  if (!s.pieces || s.pieces->last_held) return {};
  while (s.pieces->frame_cursor + kFrame <= s.held_end()) {
    PiecesState& p = *s.pieces;
    const std::span<const float> held(s.held);
    const auto segment = held.subspan(p.last_seam - s.held_start, p.frame_cursor - p.last_seam);
    const auto frame = held.subspan(p.frame_cursor - s.held_start, kFrame);
    const auto cut = p.segmenter.find_cut(segment, frame);
    p.frame_cursor += kFrame;
    if (cut) {
      if (auto r = decode_piece(s, p.pieces_start + cut->position, decoder); !r) return r;
    }
    if (!s.pieces || s.pieces->last_held) return {};
  }
  return {};
}

std::expected<stitcher::Decoded, std::string> decode_piece_span(WindowedSession& s, std::uint64_t start, std::uint64_t end,
                                                                const stitcher::Decoder& decoder) {
  const std::uint64_t length = end >= start ? end - start : 0;
  const double span_s = static_cast<double>(length > kOverlap ? length - kOverlap : 0) / stitcher::kSampleRate;
  return run_span(s, start, end, 0, DecodeKind::Window, decoder, {span_s, (static_cast<double>(end) + kPieceDeadlineLead) / stitcher::kSampleRate});
}

std::expected<void, std::string> decode_piece(WindowedSession& s, std::uint64_t cut, const stitcher::Decoder& decoder) {
  if (!s.pieces || s.pieces->last_held) return {};
  if (s.progress && s.progress->stopped()) {
    s.pieces->last_held = true;
    return {};
  }
  const std::uint64_t seam = s.pieces->last_seam;
  const std::uint64_t start = std::max(seam > kOverlap ? seam - kOverlap : 0, s.held_start);
  std::expected<stitcher::Decoded, std::string> piece;
  if (s.progress) {
    stitcher::AbortScope abort(s.progress->abort_armed.load() ? s.progress->stop_flag : engine_abort::thread_abort_flag());
    s.progress->seam.store(seam);
    s.progress->cut.store(cut);
    s.progress->span_samples.store(cut - start);
    s.progress->dropout_in_flight.store(false);
    s.progress->decode_started_us.store(monotonic_us());
    piece = decode_piece_span(s, start, cut, decoder);
    s.progress->decode_started_us.store(0);
  } else {
    piece = decode_piece_span(s, start, cut, decoder);
  }
  if (!piece) {
    if (s.progress && s.progress->stopped()) {
      VIRETH_DEBUG(kLogTarget, "Windowed text: the piece from {} ms aborted at stop ({}); it and the rest are one piece",
                   stitcher::samples_to_ms(seam), piece.error());
      s.pieces->last_held = true;
      return {};
    }
    return std::unexpected(piece.error());
  }
  const std::uint8_t rule = stitch_piece(s.pieces->stitch, *piece, stitcher::samples_to_ms(start), stitcher::samples_to_ms(seam));
  if (rule != 0) VIRETH_DEBUG(kLogTarget, "Windowed text (pieces): seam at {} ms: {}", stitcher::samples_to_ms(seam), seam_rule_name(rule));
  s.pieces->last_seam = cut;
  ++s.pieces->piece_count;
  if (!s.at_finish) {
    const std::uint64_t keep_from = cut > kOverlap ? cut - kOverlap : 0;
    if (keep_from > s.held_start) {
      const std::uint64_t drop = std::min<std::uint64_t>(keep_from - s.held_start, s.held.size());
      s.held.erase(s.held.begin(), s.held.begin() + static_cast<std::ptrdiff_t>(drop));
      s.held_start += drop;
    }
  }
  return {};
}

}  // namespace vireth::window_join
