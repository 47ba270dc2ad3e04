// Dropout re-decodes and the transfer of their sentence marks.
#include "transcription/window_join/dropout.h"

#include <fmt/format.h>

#include "core/logging/log.h"
#include "transcription/sentence_marks/mark_words.h"
#include "transcription/sentence_marks/word_key.h"
#include "text/char_classes.h"
#include "text/utf8_chars.h"
#include "transcription/window_join/span_decode.h"

namespace vireth::window_join {
namespace {

constexpr std::uint64_t kShift = 48000;
constexpr std::uint64_t kMinSpan = 16000;
constexpr std::uint64_t kRun = 25;
constexpr double kOverLimit = 14.0;
constexpr double kWaitSlack = 1.0;
constexpr double kReferenceDecode = 15.0;
constexpr double kReferenceBehind = 13.0;
constexpr std::int64_t kDropoutMatchMs = 250;

std::uint64_t align16(std::uint64_t v) { return v / 16 * 16; }

bool ends_mark(std::string_view piece) { return sentence_marks::ends_sentence(text::trim_white_space(piece)); }

// The closest re-decode token with the same key within 250 ms, the earlier one on a tie.
std::optional<std::size_t> match_in(std::span<const WindowToken> r, const WindowToken& t) {
  std::optional<std::size_t> best;
  std::int64_t gap = 0;
  for (std::size_t i = 0; i < r.size(); ++i) {
    if (r[i].key != t.key) continue;
    const std::int64_t d = std::abs(r[i].start_ms - t.start_ms);
    if (d <= kDropoutMatchMs && (!best || d < gap)) {
      best = i;
      gap = d;
    }
  }
  return best;
}

// The redecode cost check; true when the re-decode may run.
bool cost_allows(WindowedSession& s, std::uint64_t start, std::uint64_t end, std::uint64_t window_end) {
  if (!s.cost_model) return true;
  {
    std::lock_guard lock(s.cost_model->mutex);
    if (s.cost_model->dropout_off) {
      s.dropout_enabled = false;
      return false;
    }
  }
  const CostSnapshot m = snapshot_of(*s.cost_model);
  if (!cost_model_ready(m)) return true;
  double p = static_cast<double>(s.held_end()) / stitcher::kSampleRate;
  if (s.cost_model->position)
    if (const auto pos = s.cost_model->position()) p = std::max(*pos, p);
  const double l = static_cast<double>(end - start) / stitcher::kSampleRate;
  const double w = static_cast<double>(window_end) / stitcher::kSampleRate;
  const double d = m.factor * decode_cost(m, l);
  const double over = p + d - w;
  const double worst = stop_wait(m, d, p - w, p - w);
  const double base = stop_wait(m, m.factor * decode_cost(m, kReferenceDecode), 0, kReferenceBehind);
  if (!(over > kOverLimit || worst > base + kWaitSlack)) return true;
  const std::string note = fmt::format(
      "dropout re-decodes off at {:.1f} s: one would end {:.1f} s past the decoded windows and a stop then could wait {:.2f} s (pieces "
      "{:.2f} s + {:.1f} s)",
      w, over, worst, base, kWaitSlack);
  {
    std::lock_guard lock(s.cost_model->mutex);
    s.cost_model->dropout_off = true;
    s.cost_model->notes.push_back(note);
  }
  VIRETH_INFO(kFlatWaitTarget, "{}", note);
  s.dropout_enabled = false;
  return false;
}

}  // namespace

std::vector<std::uint64_t> sentence_run_lengths(std::span<const WindowToken> tokens) {
  std::vector<std::uint64_t> out(tokens.size(), 0);
  std::size_t run_start = 0;
  for (std::size_t i = 0; i <= tokens.size(); ++i) {
    if (i < tokens.size() && !ends_mark(tokens[i].piece)) continue;
    for (std::size_t x = run_start; x < i; ++x) out[x] = i - run_start;
    run_start = i + 1;
  }
  return out;
}

std::expected<void, std::string> dropout_redecode(WindowedSession& s, std::size_t wi, const stitcher::Decoder& decoder) {
  const DecodedWindow& w = s.windows[wi];
  if (s.held_end() < w.end + kLookAhead || !s.dropout_enabled || s.at_finish) return {};
  if (s.progress) {
    s.progress->windows_done.store(w.index + 1);
    if (w.index >= s.progress->window_limit.load() || s.progress->stopped() ||
        (s.progress->no_dropout_at_stop.load() && s.stats->stopping.load()))
      return {};
  }
  if (!w.tokens) return {};
  const auto runs = sentence_run_lengths(*w.tokens);
  if (std::none_of(w.kept.begin(), w.kept.end(), [&](std::uint64_t i) { return runs[i] >= kRun; })) return {};
  const std::uint64_t start = align16(std::max(w.decode_start > kShift ? w.decode_start - kShift : 0, s.held_start));
  const std::uint64_t e = w.decode_end > kShift ? w.decode_end - kShift : 0;
  const std::uint64_t end = e < s.held_end() ? align16(e) : s.held_end();
  if (start < s.held_start || end < start + kMinSpan || (start == w.decode_start && end == w.decode_end)) return {};
  if (!cost_allows(s, start, end, w.end)) return {};
  if (s.progress) {
    s.progress->span_samples.store(end - start);
    s.progress->dropout_in_flight.store(true);
    s.progress->decode_started_us.store(monotonic_us());
  }
  auto d = decode_span(s, start, end, 0, DecodeKind::DropoutRedecode, decoder);
  if (s.progress) s.progress->decode_started_us.store(0);
  if (!d) {
    if (s.progress && s.progress->stopped()) {
      VIRETH_DEBUG(kLogTarget, "Windowed text: window {}'s dropout re-decode aborted at stop ({})", s.windows[wi].index, d.error());
      return {};
    }
    return std::unexpected(d.error());
  }
  VIRETH_DEBUG(kLogTarget, "Windowed text: dropout re-decode of window {} ({}..{} ms)", s.windows[wi].index, stitcher::samples_to_ms(start),
               stitcher::samples_to_ms(end));
  ++s.counters.dropout_redecodes;
  s.windows[wi].dropout_tokens = d->tokens ? std::move(*d->tokens) : std::vector<WindowToken>{};
  return {};
}

void transfer_dropout_marks(WindowedSession& s) {
  std::vector<std::pair<std::size_t, std::uint64_t>> order;
  for (std::size_t w = 0; w < s.windows.size(); ++w)
    if (s.windows[w].tokens)
      for (std::uint64_t t : s.windows[w].kept) order.emplace_back(w, t);
  std::size_t pos = 0;
  for (std::size_t w = 0; w < s.windows.size(); ++w) {
    DecodedWindow& win = s.windows[w];
    const std::size_t first_pos = pos;
    if (win.tokens) pos += win.kept.size();
    if (!win.dropout_tokens || !win.tokens) continue;
    const std::vector<WindowToken>& r = *win.dropout_tokens;
    const auto runs = sentence_run_lengths(*win.tokens);
    for (std::size_t k = 0; k < win.kept.size(); ++k) {
      const std::uint64_t t = win.kept[k];
      if (runs[t] < kRun) continue;
      const std::size_t here = first_pos + k;
      if (here + 1 >= order.size()) continue;
      const auto [h, n] = order[here + 1];
      DecodedWindow& next_win = s.windows[h];
      if (const auto it = next_win.insertions.find(n); it != next_win.insertions.end() && !it->second.empty()) continue;
      bool blocked = false;
      for (std::size_t m = w + 1; m < h; ++m) blocked = blocked || (!s.windows[m].tokens && !text::is_blank(s.windows[m].text));
      if (blocked) continue;
      const WindowToken& tok = (*win.tokens)[t];
      const WindowToken& next_tok = (*next_win.tokens)[n];
      const auto u = match_in(r, tok);
      if (!u || *u + 1 >= r.size()) continue;
      const std::string_view rpiece = text::trim_white_space(r[*u].piece);
      if (!sentence_marks::ends_sentence(rpiece) || next_tok.key.empty()) continue;
      const auto u2 = match_in(r, next_tok);
      if (!u2 || *u2 != *u + 1) continue;
      std::string* entry_ptr = output_entry(win, t);
      if (!entry_ptr) continue;
      std::string& entry = *entry_ptr;
      const std::string_view body = text::trim_white_space_end(entry);
      const std::string trailing(std::string_view(entry).substr(body.size()));
      entry = std::string(sentence_marks::split_at_last_letter(body).first) + std::string(sentence_marks::split_at_last_letter(rpiece).second) + trailing;
      ++s.counters.dropout_endings;
      const auto fr = sentence_marks::first_letter(r[*u + 1].piece);
      if (fr && text::is_upper_letter(*fr)) {
        std::string* next_entry = output_entry(s.windows[h], n);
        const auto fo = next_entry ? sentence_marks::first_letter(*next_entry) : std::nullopt;
        if (fo && text::is_lowercase(*fo) && !sentence_marks::is_i_key(next_tok.key)) {
          *next_entry = sentence_marks::capitalise_first(*next_entry);
          ++s.counters.dropout_capitals;
        }
      }
    }
  }
}

}  // namespace vireth::window_join
