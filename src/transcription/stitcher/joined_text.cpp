// Joined text assembly over placed pieces.
#include "transcription/stitcher/joined_text.h"

#include <algorithm>
#include <cstdlib>

#include "transcription/sentence_marks/mark_words.h"
#include "transcription/sentence_marks/settle.h"
#include "transcription/sentence_marks/word_key.h"
#include "core/logging/log.h"
#include "text/char_classes.h"
#include "text/shape/matching.h"
#include "text/utf8_chars.h"

namespace vireth::stitcher {
namespace {

constexpr std::int64_t kAltMs = 250;

bool is_lower(char32_t c) { return c < 0x80 ? (c >= U'a' && c <= U'z') : (c >= 170 && text::is_lowercase(c)); }
bool is_upper(char32_t c) { return c < 0x80 ? (c >= U'A' && c <= U'Z') : (c >= 192 && text::is_upper_letter(c)); }

// The last white-space-separated word of a text trimmed at its end.
std::string_view last_word(std::string_view s) {
  s = text::trim_white_space_end(s);
  std::size_t start = s.size();
  while (start > 0) {
    const std::size_t prev = text::previous_char_start(s, start);
    if (text::is_white_space(text::decode_char(s, prev).ch)) break;
    start = prev;
  }
  return s.substr(start);
}

// The word of `piece` with `key` whose start is nearest `start_ms`, at most 250 ms away.
std::optional<std::size_t> nearest_word(const OrderedPiece& piece, std::string_view key, std::int64_t start_ms) {
  if (!piece.words) return std::nullopt;
  std::optional<std::size_t> best;
  std::int64_t best_gap = 0;
  for (std::size_t i = 0; i < piece.words->size(); ++i) {
    const OrderedWord& w = (*piece.words)[i];
    if (w.key != key) continue;
    const std::int64_t gap = std::abs(w.start_ms - start_ms);
    if (gap <= kAltMs && (!best || gap < best_gap)) {
      best = i;
      best_gap = gap;
    }
  }
  return best;
}

using WordRef = std::pair<std::size_t, std::size_t>;  // (piece, word)

std::vector<WordRef> kept_refs(std::span<const OrderedPiece> pieces) {
  std::vector<WordRef> refs;
  for (std::size_t g = 0; g < pieces.size(); ++g)
    for (std::size_t i = pieces[g].kept_begin(); i < pieces[g].kept_end(); ++i) refs.emplace_back(g, i);
  return refs;
}

const OrderedWord& word_at(std::span<const OrderedPiece> pieces, WordRef r) { return (*pieces[r.first].words)[r.second]; }

std::string with_new_ending(std::string_view text, std::string_view ending) {
  const std::string_view body = text::trim_white_space_end(text);
  const std::string_view word = last_word(body);
  std::string out(body.substr(0, body.size() - word.size()));
  out += sentence_marks::split_at_last_letter(word).first;
  out += ending;
  out += text.substr(body.size());
  return out;
}

// The other rendering's ending for the kept word r, from the next piece or else the previous one.
std::optional<std::string> other_rendering(std::span<const OrderedPiece> pieces, WordRef r) {
  const OrderedWord& w = word_at(pieces, r);
  for (const std::size_t g : {r.first + 1, r.first - 1}) {
    if (g >= pieces.size()) continue;
    const auto i = nearest_word(pieces[g], w.key, w.start_ms);
    if (!i || *i + 1 == pieces[g].words->size()) continue;
    const auto span = word_span(pieces[g], *i);
    if (!span) continue;
    return std::string(sentence_marks::split_at_last_letter(*span).second);
  }
  return std::nullopt;
}

}  // namespace

std::string_view kept_text(const OrderedPiece& piece) {
  const std::string_view text = piece.text;
  const std::size_t n = piece.word_count();
  std::size_t from = text.size();
  if (piece.start == 0) from = 0;
  else if (piece.start < n) from = (*piece.words)[piece.start].byte_pos;
  std::size_t to = text.size();
  if (piece.end && n > 0 && *piece.end < n) to = (*piece.words)[*piece.end].byte_pos;
  from = std::min(from, text.size());
  to = std::clamp(to, from, text.size());
  return text.substr(from, to - from);
}

std::optional<std::string_view> word_span(const OrderedPiece& piece, std::size_t i) {
  if (!piece.words || i >= piece.words->size()) return std::nullopt;
  const std::string_view text = piece.text;
  const std::size_t from = std::min<std::size_t>((*piece.words)[i].byte_pos, text.size());
  const std::size_t to = i + 1 < piece.words->size() ? std::clamp<std::size_t>((*piece.words)[i + 1].byte_pos, from, text.size()) : text.size();
  return text::trim_white_space_end(text.substr(from, to - from));
}

std::optional<std::string> carried_ending(std::span<const OrderedPiece> pieces, std::size_t j) {
  const OrderedPiece& e = pieces[j - 1];
  const OrderedPiece& l = pieces[j];
  if (!e.words || !l.words || !e.end || *e.end <= e.start || l.start == 0) return std::nullopt;
  const std::size_t c = *e.end, d = l.start;
  if (c - 1 >= e.words->size() || d - 1 >= l.words->size()) return std::nullopt;
  if (!same_timed_word((*e.words)[c - 1], (*l.words)[d - 1])) return std::nullopt;
  const auto es = word_span(e, c - 1), ls = word_span(l, d - 1);
  if (!es || !ls || sentence_marks::ends_sentence(*es) || !sentence_marks::ends_sentence(*ls)) return std::nullopt;
  return std::string(sentence_marks::split_at_last_letter(*ls).second);
}

SeamCase seam_capital(std::span<const OrderedPiece> pieces, std::size_t j) {
  const OrderedPiece& e = pieces[j - 1];
  const OrderedPiece& l = pieces[j];
  const std::size_t s = l.start;
  if (carried_ending(pieces, j) || text::is_blank(kept_text(e)) || text::is_blank(kept_text(l))) return SeamCase::Keep;
  if (!e.words || !l.words || s >= l.words->size() || sentence_marks::is_i_key((*l.words)[s].key)) return SeamCase::Keep;
  const bool earlier_ends = sentence_marks::ends_sentence(last_word(kept_text(e)));
  if (s == 1 && !e.end) {
    if (!e.words->empty() && words_sound_alike(l.words->front().key, e.words->back().key)) {
      const auto span = word_span(l, 1);
      const auto f = span ? sentence_marks::first_letter(*span) : std::nullopt;
      if (earlier_ends && f && is_lower(*f)) return SeamCase::Upper;
    }
    return SeamCase::Keep;
  }
  if (!e.end || *e.end >= e.words->size() || !same_timed_word((*e.words)[*e.end], (*l.words)[s])) return SeamCase::Keep;
  const auto twin = word_span(e, *e.end), own = word_span(l, s);
  const char32_t twin_letter = twin ? sentence_marks::first_letter(*twin).value_or(0) : 0;
  const char32_t own_letter = own ? sentence_marks::first_letter(*own).value_or(0) : 0;
  if (twin_letter == 0 || own_letter == 0 || twin_letter == own_letter) return SeamCase::Keep;
  if (earlier_ends) return is_lower(own_letter) && is_upper(twin_letter) ? SeamCase::Upper : SeamCase::Keep;
  const bool after_end = s == 0 || [&] {
    const auto prev = word_span(l, s - 1);
    return prev && sentence_marks::ends_sentence(*prev);
  }();
  return is_upper(own_letter) && is_lower(twin_letter) && after_end ? SeamCase::Lower : SeamCase::Keep;
}

std::string join_kept_text(std::span<const OrderedPiece> pieces) {
  std::vector<std::string> texts;
  texts.reserve(pieces.size());
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::string t(kept_text(pieces[i]));
    if (i >= 1) {
      const SeamCase c = seam_capital(pieces, i);
      if (c != SeamCase::Keep) t = sentence_marks::set_first_letter_case(t, c == SeamCase::Upper);
    }
    texts.push_back(std::move(t));
  }
  for (std::size_t j = 1; j < pieces.size(); ++j)
    if (const auto ending = carried_ending(pieces, j)) texts[j - 1] = with_new_ending(texts[j - 1], *ending);
  return join_nonempty(texts);
}

std::vector<std::uint64_t> unmarked_run_lengths(const OrderedPiece& piece) {
  const std::size_t n = piece.word_count();
  std::vector<std::uint64_t> out(n, 0);
  std::size_t run_start = 0;
  for (std::size_t i = 0; i <= n; ++i) {
    const bool closes = i == n || [&] {
      const auto span = word_span(piece, i);
      return span && sentence_marks::ends_sentence(*span);
    }();
    if (!closes) continue;
    for (std::size_t x = run_start; x < i; ++x) out[x] = i - run_start;
    run_start = i + 1;
  }
  return out;
}

void replace_word_span(OrderedPiece& piece, std::size_t i, std::string_view new_text) {
  const auto span = word_span(piece, i);
  if (!span) return;
  const std::size_t from = (*piece.words)[i].byte_pos;
  const std::size_t old_len = span->size();
  piece.text.replace(from, old_len, new_text);
  const auto delta = static_cast<std::int64_t>(new_text.size()) - static_cast<std::int64_t>(old_len);
  for (std::size_t x = i + 1; x < piece.words->size(); ++x)
    (*piece.words)[x].byte_pos = static_cast<std::uint64_t>(static_cast<std::int64_t>((*piece.words)[x].byte_pos) + delta);
}

RedecodeOutcome apply_redecodes(const StitchState& state) {
  RedecodeOutcome out{state.pieces, 0, 0};
  const std::span<const OrderedPiece> original = state.pieces;
  const std::vector<WordRef> refs = kept_refs(original);
  std::vector<std::vector<std::uint64_t>> runs;
  for (const auto& p : original) runs.push_back(unmarked_run_lengths(p));
  for (std::size_t x = 0; x + 1 < refs.size(); ++x) {
    const auto [g, i] = refs[x];
    const auto [k, i2] = refs[x + 1];
    if (g >= state.redecodes.size() || !state.redecodes[g] || !state.redecodes[g]->words || !original[g].words) continue;
    bool between_ok = true;
    for (std::size_t m = g + 1; m < k; ++m) between_ok = between_ok && (original[m].words || text::is_blank(original[m].text));
    if (!between_ok || runs[g][i] < kDropoutRun) continue;
    const OrderedPiece& r = *state.redecodes[g];
    const OrderedWord& w = word_at(original, refs[x]);
    const OrderedWord& w2 = word_at(original, refs[x + 1]);
    const auto ri = nearest_word(r, w.key, w.start_ms);
    if (!ri || *ri + 1 >= r.words->size() || w2.key.empty()) continue;
    const auto rspan = word_span(r, *ri);
    if (!rspan || !sentence_marks::ends_sentence(*rspan)) continue;
    const auto ri2 = nearest_word(r, w2.key, w2.start_ms);
    if (!ri2 || *ri2 != *ri + 1) continue;
    const auto own = word_span(out.pieces[g], i);
    if (!own) continue;
    std::string replaced(sentence_marks::split_at_last_letter(*own).first);
    replaced += sentence_marks::split_at_last_letter(*rspan).second;
    replace_word_span(out.pieces[g], i, replaced);
    ++out.endings;
    const auto next_r = word_span(r, *ri + 1);
    const auto next_own = word_span(out.pieces[k], i2);
    const auto fr = next_r ? sentence_marks::first_letter(*next_r) : std::nullopt;
    const auto fo = next_own ? sentence_marks::first_letter(*next_own) : std::nullopt;
    if (fr && fo && is_upper(*fr) && is_lower(*fo) && !sentence_marks::is_i_key(w2.key)) {
      replace_word_span(out.pieces[k], i2, sentence_marks::set_first_letter_case(*next_own, true));
      ++out.capitals;
    }
  }
  return out;
}

std::string join_with_sentence_marks(const StitchState& state) {
  const bool any_redecode = std::any_of(state.redecodes.begin(), state.redecodes.end(), [](const auto& r) { return r.has_value(); });
  std::vector<OrderedPiece> redecoded;
  if (any_redecode) redecoded = apply_redecodes(state).pieces;
  const std::span<const OrderedPiece> pieces = any_redecode ? std::span<const OrderedPiece>(redecoded) : std::span<const OrderedPiece>(state.pieces);
  const std::string joined = join_kept_text(pieces);
  for (const auto& p : pieces)
    if (!p.words && !text::is_blank(p.text)) return joined;
  const std::vector<WordRef> refs = kept_refs(pieces);
  const std::vector<std::string_view> text_words = text::shape::split_words(joined);
  if (text_words.size() != refs.size() || refs.size() <= 1) return joined;
  std::vector<sentence_marks::MarkWord> words;
  words.reserve(refs.size());
  for (std::size_t x = 0; x < refs.size(); ++x) {
    const OrderedWord& w = word_at(pieces, refs[x]);
    if (sentence_marks::word_key(text_words[x]) != w.key) return joined;
    words.push_back({std::string(text_words[x]), other_rendering(pieces, refs[x]), w.start_ms, w.end_ms});
  }
  const sentence_marks::MarkCounts counts = sentence_marks::settle_sentence_marks(words, 0, true);
  if (!counts.any()) return joined;
  VIRETH_DEBUG(kLogTarget, "Rolling transcription: sentence marks settled: {}", sentence_marks::format_mark_counts(counts));
  std::vector<std::string> settled;
  settled.reserve(words.size());
  for (auto& w : words) settled.push_back(std::move(w.text));
  return sentence_marks::apply_sentence_marks(joined, settled).value_or(joined);
}

std::optional<std::vector<TimedKey>> kept_word_times(std::span<const OrderedPiece> pieces) {
  std::vector<TimedKey> out;
  for (const auto& p : pieces) {
    if (!p.words) {
      if (!text::is_blank(p.text)) return std::nullopt;
      continue;
    }
    for (std::size_t i = p.kept_begin(); i < p.kept_end(); ++i) out.push_back({(*p.words)[i].start_ms, (*p.words)[i].key});
  }
  return out;
}

std::string join_nonempty(std::span<const std::string> texts) {
  std::string out;
  for (const auto& t : texts) {
    const std::string_view trimmed = text::trim_white_space(t);
    if (trimmed.empty()) continue;
    if (!out.empty()) out += ' ';
    out += trimmed;
  }
  return out;
}

JoinCounts join_counts(std::span<const OrderedPiece> pieces) {
  JoinCounts counts;
  for (std::size_t j = 1; j < pieces.size(); ++j) {
    if (carried_ending(pieces, j)) ++counts.endings;
    if (seam_capital(pieces, j) != SeamCase::Keep) ++counts.capitals;
  }
  return counts;
}

}  // namespace vireth::stitcher
