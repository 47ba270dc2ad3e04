// The windowed session: taking in audio, the window loop, the summary, the text and the finish
// at stop in its three branches (windows, windows with the rest as one piece, pieces).
#include "transcription/window_join/windowed_session.h"

#include <fmt/format.h>

#include <cmath>

#include "core/logging/log.h"
#include "transcription/sentence_marks/mark_words.h"
#include "transcription/sentence_marks/settle.h"
#include "transcription/sentence_marks/word_key.h"
#include "transcription/stitcher/abort_scope.h"
#include "transcription/stitcher/joined_text.h"
#include "text/shape/matching.h"
#include "text/utf8_chars.h"
#include "transcription/window_join/dropout.h"
#include "transcription/window_join/span_decode.h"
#include "transcription/window_join/window_repair.h"

namespace vireth::window_join {
namespace {

constexpr std::uint64_t kEndZeros = 32000;
constexpr std::int64_t kEndSameWordMs = 400;
constexpr std::int64_t kAltMs = 250;
constexpr std::string_view kAudioAfterFinish = "windowed text: audio after finish";
constexpr std::string_view kEndEndingLine = "Windowed text: the end decode gave the last word its ending";

// Core (up to the last letter or digit) + new marks + the old text's trailing white space.
std::string with_marks(std::string_view old_text, std::string_view marks) {
  const std::string_view body = text::trim_white_space_end(old_text);
  return std::string(sentence_marks::split_at_last_letter(body).first) + std::string(marks) + std::string(old_text.substr(body.size()));
}

// The token of `list` with `key` closest to `start_ms` within 250 ms (earlier on a tie), when
// it is not the list's last token.
std::optional<std::size_t> alt_token(const std::vector<WindowToken>& list, const WindowToken& t) {
  std::optional<std::size_t> best;
  std::int64_t gap = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].key != t.key) continue;
    const std::int64_t d = std::abs(list[i].start_ms - t.start_ms);
    if (d <= kAltMs && (!best || d < gap)) {
      best = i;
      gap = d;
    }
  }
  if (best && *best + 1 == list.size()) return std::nullopt;
  return best;
}

}  // namespace

WindowedSession::WindowedSession(WindowedSessionOptions o)
    : stop_decode_flag(o.stored_audio),
      stats(o.stats ? std::move(o.stats) : std::make_shared<WindowStats>()),
      progress(std::move(o.progress)),
      cost_model(std::move(o.cost_model)),
      end_decode_span(o.end_decode_span),
      dropout_enabled(o.dropout_enabled) {}

std::expected<void, std::string> WindowedSession::add_audio(std::span<const float> samples, const stitcher::Decoder& decoder) {
  if (at_finish) return std::unexpected(std::string(kAudioAfterFinish));
  held.insert(held.end(), samples.begin(), samples.end());
  while ((levels.size() + 1) * kFrame <= held_end()) {
    const std::uint64_t frame = levels.size() * kFrame;
    double sum = 0;
    if (frame >= held_start)
      for (std::uint64_t i = 0; i < kFrame; ++i) sum += static_cast<double>(held[frame - held_start + i]) * held[frame - held_start + i];
    levels.push_back(static_cast<float>(10.0 * std::log10(1e-10 + sum / kFrame)));
  }
  if (pieces) return feed_pieces(*this, decoder);
  return window_loop(decoder);
}

std::expected<void, std::string> WindowedSession::window_loop(const stitcher::Decoder& decoder) {
  while (true) {
    const std::uint64_t k = next_window, start = k * kWindowSamples, end = start + kWindowSamples;
    if (end + kLookAhead > held_end()) return {};
    if (cost_model && guard_says_step_down(*this, start, end)) return step_down(*this, start, decoder);
    const bool watched = progress && k < progress->window_limit.load() && !progress->stopped();
    if (watched) {
      // Only the last kept window can change besides the one appended, so only it is kept.
      const std::size_t saved_size = windows.size();
      const auto saved_last = last_kept;
      const std::optional<DecodedWindow> saved_prev = last_kept ? std::optional(windows[*last_kept]) : std::nullopt;
      const WindowCounters saved_counters = counters;
      const std::int32_t saved_count = decode_count;
      progress->span_samples.store((end + kLookAhead) - (start > kLeadIn ? start - kLeadIn : 0));
      progress->dropout_in_flight.store(false);
      std::expected<void, std::string> r;
      {
        stitcher::AbortScope abort(progress->abort_armed.load() ? progress->stop_flag : engine_abort::thread_abort_flag());
        progress->decode_started_us.store(monotonic_us());
        r = repair_window(*this, k, start, end, held_end(), decoder);
        progress->decode_started_us.store(0);
      }
      if (!r) {
        if (!progress->stopped()) return r;
        windows.resize(saved_size);
        if (saved_prev) windows[*saved_last] = *saved_prev;
        last_kept = saved_last;
        counters = saved_counters;
        decode_count = saved_count;
        VIRETH_DEBUG(kLogTarget, "Windowed text: window {} aborted at stop ({})", k, r.error());
        return {};
      }
      progress->windows_done.store(k + 1);
    } else if (auto r = repair_window(*this, k, start, end, held_end(), decoder); !r) {
      return r;
    }
    next_window = k + 1;
    const std::uint64_t drop = std::min<std::uint64_t>(start > held_start ? start - held_start : 0, held.size());
    held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(drop));
    held_start += drop;
  }
}

std::string WindowedSession::text() {
  if (final_text) return *final_text;
  const auto [joined, words] = windowed_text(*this);
  return name_check::name_check_text(joined, words, name_checks.fixes).first;
}

std::string WindowedSession::seam_summary() const {
  const WindowCounters& c = counters;
  std::string line = fmt::format(
      "{} windows ({} at stop), {} extra decodes ({} at stop); {} de-duplicated, {} repeats kept, {} stall repairs, {} lead repairs, {} "
      "split words, {} endings and {} capitals at joins, {} third decodes ({} inserted), {} untimed, {} end endings, {} dropout "
      "re-decodes ({} endings, {} capitals), {} silent tails ({} at finish)",
      stats->windows.load(), stats->windows_at_stop.load(), stats->extra_decodes.load(), stats->extra_decodes_at_stop.load(),
      c.de_duplicated, c.repeats_kept, c.stall_repairs, c.lead_repairs, c.split_words, c.join_endings, c.join_capitals,
      c.third_decodes, c.third_inserted, c.untimed, c.end_endings, c.dropout_redecodes, c.dropout_endings, c.dropout_capitals,
      c.silent_tails, c.silent_tails_at_finish);
  if (pieces)
    line += fmt::format("; then (B12, stepped down) {} pieces from {:.1f} s{}", pieces->piece_count,
                        static_cast<double>(pieces->pieces_start) / stitcher::kSampleRate, pieces->last_held ? ", the last held at stop" : "");
  else if (progress)
    line += fmt::format("; then the rest as one piece from {:.1f} s ({})", static_cast<double>(next_window) * 12.0, seam_rule_name(rest_rule));
  return line;
}

std::expected<void, std::string> WindowedSession::finish(const stitcher::Decoder& decoder) {
  if (at_finish) return {};
  at_finish = true;
  // A broken window is an error; the text decoded so far stays readable through text().
  for (const auto& w : windows)
    if (auto broken = window_invariant_error(w)) return std::unexpected(*broken);
  std::expected<void, std::string> r;
  if (pieces) r = finish_vocabulary(decoder);
  else if (progress) r = finish_rest_piece(decoder);
  else r = finish_windows(decoder);
  if (!r) return r;
  common_end();
  return {};
}

std::expected<void, std::string> WindowedSession::finish_windows(const stitcher::Decoder& decoder) {
  const std::uint64_t end_all = held_end();
  if (end_all == 0) return {};
  for (std::uint64_t k = next_window;; ++k) {
    const std::uint64_t start = k * kWindowSamples;
    if (start >= end_all && !(start == 0)) break;
    const std::uint64_t end = std::min(start + kWindowSamples, end_all);
    if (auto rr = repair_window(*this, k, start, end, end_all, decoder); !rr) return rr;
    next_window = k + 1;
    if (end == end_all) break;
  }
  transfer_dropout_marks(*this);
  if (end_decode_span > 0 && last_kept) {
    const std::size_t j = *last_kept;
    bool untimed_after = false;
    for (std::size_t m = j + 1; m < windows.size(); ++m) untimed_after = untimed_after || (!windows[m].tokens && !text::is_blank(windows[m].text));
    DecodedWindow& w = windows[j];
    const std::uint64_t t = w.kept.back();
    const std::string_view last_word = text::trim_white_space_end(*output_entry(w, t));
    if (!untimed_after && !sentence_marks::ends_sentence(last_word)) {
      const WindowToken reference = (*w.tokens)[t];
      auto d = decode_span(*this, std::max(end_all > end_decode_span ? end_all - end_decode_span : 0, held_start), end_all, kEndZeros,
                           DecodeKind::EndDecode, decoder);
      if (!d) return std::unexpected(d.error());
      if (d->tokens && !d->tokens->empty()) {
        const WindowToken& last = d->tokens->back();
        const std::string_view piece = text::trim_white_space_end(last.piece);
        if (!reference.key.empty() && last.key == reference.key && std::abs(last.start_ms - reference.start_ms) <= kEndSameWordMs &&
            sentence_marks::ends_sentence(piece)) {
          std::string& entry = *output_entry(windows[j], t);
          entry = with_marks(entry, sentence_marks::split_at_last_letter(piece).second);
          ++counters.end_endings;
          VIRETH_DEBUG(kLogTarget, "{}", kEndEndingLine);
        }
      }
    }
  }
  settle_marks_across_windows();
  return {};
}

void WindowedSession::settle_marks_across_windows() {
  struct Run {
    std::vector<std::string> plain;
    std::vector<std::pair<std::size_t, std::uint64_t>> refs;
  };
  std::vector<Run> runs(1);
  for (std::size_t w = 0; w < windows.size(); ++w) {
    const DecodedWindow& win = windows[w];
    if (!win.tokens) {
      if (!text::is_blank(win.text)) {
        Run run;
        for (const auto word : text::shape::split_words(win.text)) run.plain.emplace_back(word);
        runs.push_back(std::move(run));
      }
      continue;
    }
    for (std::uint64_t i : win.kept) {
      if (const auto it = win.insertions.find(i); it != win.insertions.end() && !it->second.empty()) {
        Run run;
        for (const auto& t : it->second)
          for (const auto word : text::shape::split_words(t)) run.plain.emplace_back(word);
        runs.push_back(std::move(run));
      }
      runs.back().refs.emplace_back(w, i);
    }
  }
  sentence_marks::MarkCounts totals;
  std::uint64_t since_end = 0;
  const auto count_word = [&](std::string_view word) { since_end = sentence_marks::ends_sentence(word) ? 0 : since_end + 1; };
  for (const Run& run : runs) {
    for (const auto& word : run.plain) count_word(word);
    std::vector<sentence_marks::MarkWord> entries;
    for (const auto& [w, i] : run.refs) {
      const WindowToken& tok = (*windows[w].tokens)[i];
      sentence_marks::MarkWord entry{std::string(text::trim_white_space(*output_entry(windows[w], i))), std::nullopt, tok.start_ms, tok.end_ms};
      const std::vector<WindowToken>* lists[] = {w + 1 < windows.size() && windows[w + 1].tokens ? &*windows[w + 1].tokens : nullptr,
                                                 w > 0 && windows[w - 1].tokens ? &*windows[w - 1].tokens : nullptr,
                                                 windows[w].dropout_tokens ? &*windows[w].dropout_tokens : nullptr};
      for (const auto* list : lists) {
        if (!list) continue;
        if (const auto a = alt_token(*list, tok)) {
          entry.alt = std::string(sentence_marks::split_at_last_letter(text::trim_white_space((*list)[*a].piece)).second);
          break;
        }
      }
      entries.push_back(std::move(entry));
    }
    if (entries.size() >= 2) {
      totals += sentence_marks::settle_sentence_marks(entries, since_end, false);
      for (std::size_t e = 0; e < entries.size(); ++e) {
        const auto [w, i] = run.refs[e];
        std::string& out = *output_entry(windows[w], i);
        const std::string_view trimmed = text::trim_white_space(out);
        if (trimmed == entries[e].text) continue;
        const std::size_t lead = static_cast<std::size_t>(trimmed.data() - out.data());
        out = out.substr(0, lead) + entries[e].text + out.substr(lead + trimmed.size());
      }
    }
    for (const auto& e : entries) count_word(e.text);
  }
  if (totals.any()) VIRETH_DEBUG(kLogTarget, "Windowed text: sentence marks settled: {}", sentence_marks::format_mark_counts(totals));
}

// The end decode of a stitched text: the last word's ending as a decode with silence after it
// hears it.
static std::expected<std::string, std::string> end_decode_stitched(WindowedSession& s, const stitcher::StitchState& state,
                                                                   std::string text, const stitcher::Decoder& decoder) {
  const std::string_view body = text::trim_white_space_end(text);
  if (s.end_decode_span == 0 || body.empty() || sentence_marks::ends_sentence(body)) return text;
  const stitcher::OrderedPiece* last = nullptr;
  for (const auto& p : state.pieces)
    if (!text::is_blank(p.text)) last = &p;
  if (!last || !last->words || last->kept_end() == last->kept_begin()) return text;
  const stitcher::OrderedWord& own = (*last->words)[last->kept_end() - 1];
  std::size_t word_start = body.size();
  while (word_start > 0) {
    const std::size_t prev = text::previous_char_start(body, word_start);
    if (text::is_white_space(text::decode_char(body, prev).ch)) break;
    word_start = prev;
  }
  const std::string_view last_word = body.substr(word_start);
  const auto [core, marks] = sentence_marks::split_at_last_letter(last_word);
  if (sentence_marks::word_key(core) != own.key) return text;
  const std::uint64_t end = s.held_end();
  auto d = decode_span(s, std::max(end > s.end_decode_span ? end - s.end_decode_span : 0, s.held_start), end, kEndZeros, DecodeKind::EndDecode, decoder);
  if (!d) return std::unexpected(d.error());
  if (!d->tokens || d->tokens->empty()) return text;
  const WindowToken& tok = d->tokens->back();
  const std::string_view piece = text::trim_white_space_end(tok.piece);
  if (tok.key != own.key || std::abs(tok.start_ms - own.start_ms) > kEndSameWordMs || !sentence_marks::ends_sentence(piece)) return text;
  ++s.counters.end_endings;
  VIRETH_DEBUG(kLogTarget, "{}", kEndEndingLine);
  return std::string(body.substr(0, word_start)) + std::string(core) + std::string(sentence_marks::split_at_last_letter(piece).second) +
         std::string(std::string_view(text).substr(body.size()));
}

std::expected<void, std::string> WindowedSession::finish_rest_piece(const stitcher::Decoder& decoder) {
  stitcher::AbortScope unbound(nullptr);
  const std::uint64_t end_all = held_end();
  transfer_dropout_marks(*this);
  const std::uint64_t covered = next_window * kWindowSamples;
  const std::uint64_t split = std::min(end_all, covered);
  const std::uint64_t rest_start = std::max(split > kLookAhead ? split - kLookAhead : 0, held_start);
  stitcher::StitchState state;
  if (next_window > 0) stitch_piece(state, windows_as_piece(windows), 0, 0);
  if (covered < end_all) {
    auto piece = decode_piece_span(*this, rest_start, end_all, decoder);
    if (!piece) return std::unexpected(piece.error());
    rest_rule = stitch_piece(state, *piece, stitcher::samples_to_ms(rest_start), stitcher::samples_to_ms(split));
  }
  auto text = end_decode_stitched(*this, state, stitcher::join_with_sentence_marks(state), decoder);
  if (!text) return std::unexpected(text.error());
  stitched_text = std::move(*text);
  stitched_words = stitcher::kept_word_times(state.pieces);
  return {};
}

std::expected<void, std::string> WindowedSession::finish_vocabulary(const stitcher::Decoder& decoder) {
  std::optional<stitcher::AbortScope> unbound;
  if (progress) unbound.emplace(nullptr);
  const std::uint64_t end_all = held_end();
  const bool was_held = pieces->last_held;
  if (end_all > pieces->last_seam) {
    pieces->last_held = false;
    std::shared_ptr<WindowProgress> detached = std::move(progress);
    auto r = decode_piece(*this, end_all, decoder);
    progress = std::move(detached);
    pieces->last_held = was_held;
    if (!r) return r;
  }
  auto text = end_decode_stitched(*this, pieces->stitch, stitcher::join_with_sentence_marks(pieces->stitch), decoder);
  if (!text) return std::unexpected(text.error());
  stitched_text = std::move(*text);
  stitched_words = stitcher::kept_word_times(pieces->stitch.pieces);
  return {};
}

void WindowedSession::common_end() {
  const auto [joined, words] = windowed_text(*this);
  const auto [checked, applied] = name_check::name_check_text(joined, words, name_checks.fixes);
  if (name_checks.suspicious_words != 0 || name_checks.ms_after_stop != 0)
    name_check::log_name_check_summary(kLogTarget, name_checks, applied);
  final_text = sentence_marks::add_final_full_stop(checked);
}

}  // namespace vireth::window_join
