// Window repair: main decode, lead and stall repairs, kept words and the seam work.
#include "transcription/window_join/window_repair.h"

#include <algorithm>
#include <cmath>

#include "core/logging/log.h"
#include "transcription/sentence_marks/mark_words.h"
#include "transcription/sentence_marks/word_key.h"
#include "text/utf8_chars.h"
#include "transcription/window_join/dropout.h"
#include "transcription/window_join/span_decode.h"
#include "transcription/window_join/third_decode.h"

namespace vireth::window_join {
namespace {

constexpr std::int64_t kMatchMs = 450;
constexpr std::int64_t kRepairGapMs = 3000;
constexpr std::int64_t kRepairOffsets[] = {2000, 4000};
constexpr std::int64_t kTailAfterWordMs = 250;
constexpr std::size_t kMinFrames = 100;
constexpr double kMinSpreadDb = 12.0;

std::uint64_t ms_to_samples(std::int64_t ms) { return static_cast<std::uint64_t>(std::max<std::int64_t>(ms, 0)) * 16; }

// How many of a's last tokens match b's first tokens pairwise (3, 2, 1 or 0).
std::size_t overlap_count(std::span<const WindowToken> a_tail, std::span<const WindowToken> b_head) {
  for (std::size_t n = 3; n >= 1; --n) {
    if (a_tail.size() < n || b_head.size() < n) continue;
    bool all = true;
    for (std::size_t i = 0; i < n && all; ++i) all = tokens_match(a_tail[a_tail.size() - n + i], b_head[i]);
    if (all) return n;
  }
  return 0;
}

// The value at a fractional position of the sorted levels, rounded half away from zero.
float percentile(std::vector<float> sorted, double at) {
  std::sort(sorted.begin(), sorted.end(), [](float x, float y) { return x < y; });
  return sorted[static_cast<std::size_t>(std::llround(at))];
}

bool silent_tail(WindowedSession& s, std::int64_t last_end_ms, std::int64_t decode_end_ms, std::uint64_t decode_end) {
  const std::size_t n = std::min<std::size_t>(s.levels.size(), decode_end / kFrame);
  const auto f0 = static_cast<std::size_t>(std::ceil(static_cast<double>(std::max<std::int64_t>(last_end_ms + kTailAfterWordMs, 0)) * 16.0 / kFrame));
  if (n < kMinFrames || f0 >= n) return false;
  const std::vector<float> frames(s.levels.begin(), s.levels.begin() + static_cast<std::ptrdiff_t>(n));
  const float floor = percentile(frames, (n - 1) * 0.1);
  const float speech = percentile(frames, (n - 1) * 0.9);
  if (speech - floor < kMinSpreadDb) return false;
  const float threshold = floor + 0.25f * (speech - floor);
  float max = -INFINITY;
  for (std::size_t f = f0; f < n; ++f)
    if (!std::isnan(frames[f])) max = std::max(max, frames[f]);
  const bool silent = max < threshold;
  VIRETH_DEBUG(kLogTarget, "Windowed text: tail {}..{} ms after the last word: max {:.1f} dB, floor {:.1f} dB, speech {:.1f} dB, threshold {:.1f} dB: {}",
               last_end_ms, decode_end_ms, max, floor, speech, threshold, silent ? "silent" : "not silent");
  return silent;
}

using Tokens = std::vector<WindowToken>;

std::expected<void, std::string> lead_repair(WindowedSession& s, Tokens& tokens, std::uint64_t start, std::uint64_t decode_start,
                                             std::uint64_t decode_end, const stitcher::Decoder& decoder) {
  const std::int64_t window_start_ms = stitcher::samples_to_ms(start);
  const std::int64_t decode_start_ms = stitcher::samples_to_ms(decode_start);
  if (start <= kLeadIn || tokens.empty() || tokens.front().start_ms - window_start_ms < kRepairGapMs) return {};
  std::optional<Tokens> accepted;
  for (const std::int64_t offset : kRepairOffsets) {
    const std::uint64_t attempt = ms_to_samples(std::max<std::int64_t>(decode_start_ms - offset, 0));
    if (attempt == decode_start) continue;
    auto d = decode_span(s, attempt, decode_end, 0, DecodeKind::LeadRepair, decoder);
    if (!d) return std::unexpected(d.error());
    if (!d->tokens) break;
    Tokens fresh;
    for (auto& t : *d->tokens)
      if (t.start_ms >= decode_start_ms && t.start_ms < tokens.front().start_ms) fresh.push_back(t);
    const std::size_t drop = overlap_count(fresh, tokens);
    fresh.resize(fresh.size() - drop);
    VIRETH_DEBUG(kLogTarget, "Windowed text: lead repair of {} ms from {} ms found {} words", decode_start_ms,
                 stitcher::samples_to_ms(attempt), fresh.size());
    if (!fresh.empty() && (!accepted || fresh.front().start_ms < accepted->front().start_ms)) accepted = std::move(fresh);
    if (accepted && accepted->front().start_ms - window_start_ms < kRepairGapMs) break;
  }
  if (accepted) {
    ++s.counters.lead_repairs;
    tokens.insert(tokens.begin(), accepted->begin(), accepted->end());
  }
  return {};
}

std::expected<void, std::string> stall_repair(WindowedSession& s, Tokens& tokens, std::uint64_t decode_start, std::uint64_t decode_end,
                                              const stitcher::Decoder& decoder) {
  const std::int64_t decode_start_ms = stitcher::samples_to_ms(decode_start);
  const std::int64_t decode_end_ms = stitcher::samples_to_ms(decode_end);
  const bool had_tokens = !tokens.empty();
  const std::int64_t last_end_ms = had_tokens ? tokens.back().end_ms : decode_start_ms;
  if (decode_end_ms - last_end_ms < kRepairGapMs) return {};
  if (silent_tail(s, last_end_ms, decode_end_ms, decode_end)) {
    ++s.counters.silent_tails;
    if (s.at_finish) ++s.counters.silent_tails_at_finish;
    VIRETH_DEBUG(kLogTarget, "Windowed text: stall repair of {}..{} ms skipped (silent after the last word{})", decode_start_ms,
                 decode_end_ms, s.at_finish ? ", at finish" : "");
    return {};
  }
  std::optional<Tokens> accepted;
  for (const std::int64_t offset : kRepairOffsets) {
    const std::uint64_t attempt = ms_to_samples(std::max<std::int64_t>(last_end_ms - offset, 0));
    if (attempt == decode_start) continue;
    auto d = decode_span(s, attempt, decode_end, 0, DecodeKind::StallRepair, decoder);
    if (!d) return std::unexpected(d.error());
    if (!d->tokens) break;
    Tokens fresh;
    const std::int64_t from_ms = had_tokens ? last_end_ms : decode_start_ms;
    for (auto& t : *d->tokens)
      if (t.start_ms >= from_ms) fresh.push_back(t);
    const std::size_t drop = overlap_count(tokens, fresh);
    fresh.erase(fresh.begin(), fresh.begin() + static_cast<std::ptrdiff_t>(drop));
    VIRETH_DEBUG(kLogTarget, "Windowed text: stall repair of {}..{} ms from {} ms found {} words", decode_start_ms, decode_end_ms,
                 stitcher::samples_to_ms(attempt), fresh.size());
    if (fresh.empty()) break;
    const bool stop = decode_end_ms - fresh.back().end_ms < kRepairGapMs;
    if (!accepted || fresh.back().start_ms > accepted->back().start_ms) accepted = std::move(fresh);
    if (stop) break;
  }
  if (accepted) {
    ++s.counters.stall_repairs;
    if (!had_tokens) accepted->front().piece = std::string(text::trim_white_space_start(accepted->front().piece));
    tokens.insert(tokens.end(), accepted->begin(), accepted->end());
  }
  return {};
}

void split_word_repair(WindowedSession& s, DecodedWindow& p, DecodedWindow& w) {
  if (p.kept.empty() || w.kept.empty() || w.kept.front() == 0) return;
  const Tokens& pt = *p.tokens;
  const Tokens& wt = *w.tokens;
  const std::int64_t start_ms = stitcher::samples_to_ms(w.start);
  const std::uint64_t a = w.kept.front();
  if (wt[a - 1].start_ms >= start_ms) return;
  const std::uint64_t last = p.kept.back();
  const std::string& split = wt[a - 1].key;
  if (last + 1 < pt.size() && pt[last + 1].start_ms >= start_ms) {
    const std::string two = pt[last].key + pt[last + 1].key;
    const bool three = last + 2 < pt.size() && pt[last + 2].start_ms >= start_ms && two + pt[last + 2].key == split;
    if (two == split || three) {
      for (std::uint64_t i = last + 1; i <= last + (three ? 2 : 1); ++i) {
        p.kept.push_back(i);
        p.output[i] = pt[i].piece;
      }
      ++s.counters.split_words;
      return;
    }
  }
  if (pt[last].start_ms < start_ms) {
    const bool one = split + wt[a].key == pt[last].key;
    const bool two = !one && w.kept.size() >= 2 && split + wt[a].key + wt[w.kept[1]].key == pt[last].key;
    if (one || two) {
      for (std::size_t k = 0; k < (one ? 1u : 2u); ++k) {
        w.output.erase(w.kept.front());
        w.kept.erase(w.kept.begin());
      }
      ++s.counters.split_words;
    }
  }
}

}  // namespace

bool tokens_match(const WindowToken& a, const WindowToken& b) {
  return !a.key.empty() && a.key == b.key && std::abs(a.start_ms - b.start_ms) <= kMatchMs;
}

bool heard_again(std::span<const WindowToken> tokens, const WindowToken& first, std::int64_t window_start_ms) {
  for (const WindowToken& t : tokens)
    if (t.key == first.key && t.start_ms >= window_start_ms && std::abs(t.start_ms - first.start_ms) <= kMatchMs) return true;
  return false;
}

std::expected<void, std::string> repair_window(WindowedSession& s, std::uint64_t index, std::uint64_t start, std::uint64_t end,
                                               std::uint64_t held_end, const stitcher::Decoder& decoder) {
  const std::uint64_t decode_start = start > kLeadIn ? start - kLeadIn : 0;
  const std::uint64_t decode_end = std::min(held_end, end + kLookAhead);
  auto main = decode_span(s, decode_start, decode_end, 0, DecodeKind::Window, decoder);
  if (!main) return std::unexpected(main.error());
  DecodedWindow w;
  w.text = main->text;
  w.index = index;
  w.start = start;
  w.end = end;
  w.decode_start = decode_start;
  w.decode_end = decode_end;
  if (!main->tokens) {
    s.windows.push_back(std::move(w));
    ++s.counters.untimed;
    return {};
  }
  Tokens tokens = std::move(*main->tokens);
  if (auto r = lead_repair(s, tokens, start, decode_start, decode_end, decoder); !r) return r;
  if (auto r = stall_repair(s, tokens, decode_start, decode_end, decoder); !r) return r;
  const std::int64_t start_ms = stitcher::samples_to_ms(start), end_ms = stitcher::samples_to_ms(end);
  for (std::uint64_t i = 0; i < tokens.size(); ++i)
    if (tokens[i].start_ms >= start_ms && tokens[i].start_ms < end_ms) w.kept.push_back(i);
  w.tokens = std::move(tokens);

  std::optional<std::size_t> prev = s.last_kept;
  const bool adjacent = prev && index == s.windows[*prev].index + 1 && s.windows[*prev].tokens.has_value();
  if (prev && !w.kept.empty() && !s.windows[*prev].kept.empty()) {
    const DecodedWindow& p = s.windows[*prev];
    Tokens p_tail, w_head;
    for (std::size_t i = p.kept.size() > 3 ? p.kept.size() - 3 : 0; i < p.kept.size(); ++i) p_tail.push_back((*p.tokens)[p.kept[i]]);
    for (std::size_t i = 0; i < std::min<std::size_t>(3, w.kept.size()); ++i) w_head.push_back((*w.tokens)[w.kept[i]]);
    const std::size_t u = overlap_count(p_tail, w_head);
    if (u > 0 && adjacent && heard_again(*p.tokens, (*w.tokens)[w.kept.front()], start_ms)) {
      ++s.counters.repeats_kept;
    } else if (u > 0) {
      w.kept.erase(w.kept.begin(), w.kept.begin() + static_cast<std::ptrdiff_t>(u));
      s.counters.de_duplicated += u;
    }
  }
  for (std::uint64_t i : w.kept) w.output[i] = (*w.tokens)[i].piece;
  s.windows.push_back(std::move(w));
  const std::size_t here = s.windows.size() - 1;
  if (adjacent) {
    split_word_repair(s, s.windows[*prev], s.windows[here]);
    if (!s.windows[here].kept.empty() && !s.windows[*prev].kept.empty()) settle_join_marks(s, *prev, here);
    const DecodedWindow& cur = s.windows[here];
    const std::int64_t lead_from = stitcher::samples_to_ms(cur.decode_start), own_start = stitcher::samples_to_ms(cur.start);
    const std::int64_t prev_decode_end = stitcher::samples_to_ms(s.windows[*prev].decode_end);
    if (auto r = third_decode_seam(s, *prev, here, lead_from, own_start, false, held_end, decoder); !r) return r;
    if (auto r = third_decode_seam(s, here, *prev, own_start, prev_decode_end, true, held_end, decoder); !r) return r;
  }
  if (!s.windows[here].kept.empty()) s.last_kept = here;
  return dropout_redecode(s, here, decoder);
}

void settle_join_marks(WindowedSession& s, std::size_t w1, std::size_t w2) {
  DecodedWindow& a = s.windows[w1];
  DecodedWindow& b2 = s.windows[w2];
  if (window_invariant_error(a) || window_invariant_error(b2) || a.kept.empty() || b2.kept.empty()) return;
  const Tokens& at = *a.tokens;
  const Tokens& bt = *b2.tokens;
  const WindowToken& b = at[a.kept.back()];
  const std::uint64_t ci = b2.kept.front();
  const WindowToken& c = bt[ci];
  const WindowToken* cp = ci > 0 ? &bt[ci - 1] : nullptr;
  const bool ends = sentence_marks::ends_sentence(b.word);
  const auto same = [](const WindowToken& x, const WindowToken& y) { return x.key == y.key && std::abs(x.start_ms - y.start_ms) <= 250; };
  if (cp && !ends && same(*cp, b) && sentence_marks::ends_sentence(cp->word)) {
    const std::string new_word = std::string(sentence_marks::split_at_last_letter(b.word).first) +
                                 std::string(sentence_marks::split_at_last_letter(cp->word).second);
    std::string& entry = *output_entry(a, a.kept.back());
    if (const std::size_t at_pos = entry.find(b.word); at_pos != std::string::npos) {
      entry.replace(at_pos, b.word.size(), new_word);
      ++s.counters.join_endings;
    }
    return;
  }
  if (sentence_marks::is_i_key(c.key)) return;
  const auto t = std::find_if(at.begin(), at.end(), [&](const WindowToken& x) { return same(x, c); });
  if (t == at.end()) return;
  const auto m = sentence_marks::first_letter(t->word), u = sentence_marks::first_letter(c.word);
  if (!m || !u || *m == *u) return;
  const auto upper = [](char32_t ch) { return sentence_marks::starts_uppercase(text::from_scalars(std::u32string(1, ch))); };
  const auto lower = [](char32_t ch) { return sentence_marks::starts_lowercase(text::from_scalars(std::u32string(1, ch))); };
  std::string& entry = *output_entry(b2, ci);
  if (ends) {
    if (lower(*u) && upper(*m)) {
      entry = sentence_marks::capitalise_first(entry);
      ++s.counters.join_capitals;
    }
  } else if (upper(*u) && lower(*m) && (!cp || sentence_marks::ends_sentence(cp->word))) {
    entry = sentence_marks::set_first_letter_case(entry, false);
    ++s.counters.join_capitals;
  }
}

}  // namespace vireth::window_join
