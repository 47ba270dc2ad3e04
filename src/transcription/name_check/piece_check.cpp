// Per-piece re-check budgets, collecting fixes, and applying them to the joined text.
#include "transcription/name_check/piece_check.h"

#include <algorithm>

#include "core/logging/log.h"
#include "transcription/sentence_marks/word_key.h"
#include "text/char_classes.h"
#include "text/shape/matching.h"
#include "text/utf8_chars.h"

namespace vireth::name_check {
namespace {

constexpr double kStopShare = 0.15;
constexpr double kStopFloorMs = 50;
constexpr double kLiveShare = 0.2;
constexpr double kMaxBehindSamples = 64000;

struct TextWord {
  std::size_t from, to;  // byte range
};

std::vector<TextWord> word_ranges(std::string_view text) {
  std::vector<TextWord> out;
  for (const std::string_view w : text::shape::split_words(text)) {
    const auto from = static_cast<std::size_t>(w.data() - text.data());
    out.push_back({from, from + w.size()});
  }
  return out;
}

struct HeardMatch {
  std::string_view prefix;
  std::string_view suffix;
  bool capital = false;
};

// The text word must start (after its leading non-alphanumerics) with the heard word.
std::optional<HeardMatch> match_heard_word(std::string_view word, std::string_view heard) {
  std::size_t p = 0;
  while (p < word.size() && !text::is_alphanumeric(text::decode_char(word, p).ch)) p += text::decode_char(word, p).len;
  const std::string_view rest = word.substr(p);
  if (rest.empty() || heard.empty()) return std::nullopt;
  const auto w0 = text::decode_char(rest, 0);
  const auto h0 = text::decode_char(heard, 0);
  if (text::lowercase_full(rest.substr(0, w0.len)) != text::lowercase_full(heard.substr(0, h0.len))) return std::nullopt;
  const std::string_view heard_rest = heard.substr(h0.len);
  if (rest.substr(w0.len).substr(0, heard_rest.size()) != heard_rest) return std::nullopt;
  HeardMatch m;
  m.prefix = word.substr(0, p);
  m.suffix = rest.substr(w0.len + heard_rest.size());
  m.capital = text::is_upper_letter(w0.ch);
  return m;
}

bool only_white_space(std::string_view s) { return text::is_blank(s); }

std::string carry_first_capital(const std::string& text, bool capital) {
  if (!capital || text.empty()) return text;
  const auto c = text::decode_char(text, 0);
  if (!text::is_letter(c.ch) || !text::is_lowercase(c.ch)) return text;
  return text::uppercase_char(c.ch) + text.substr(c.len);
}

}  // namespace

std::optional<double> piece_budget_ms(const NameCheckState& state, const PieceInfo& piece) {
  if (piece.timing || state.timing)
    return std::max(std::max(kStopShare * state.decode_ms_after_stop, kStopFloorMs) - state.ms_after_stop, 0.0);
  if (piece.guard_triggered) return std::nullopt;
  double budget = static_cast<double>(piece.new_samples) / stitcher::kSampleRate * kLiveShare * 1000.0;
  if (piece.recording_elapsed_s) {
    const double audio_end = (static_cast<double>(piece.new_samples + piece.offset) + kMaxBehindSamples) / stitcher::kSampleRate;
    budget = std::min(budget, (audio_end - *piece.recording_elapsed_s) * 1000.0);
  }
  if (budget <= 0) return std::nullopt;
  return budget;
}

void name_check_piece(NameCheckState& state, const stitcher::Decoded& result, const PieceInfo& piece) {
  std::unique_ptr<HookCapture> capture = take_capture();
  if (!capture || !result.words) return;
  const auto budget = piece_budget_ms(state, piece);
  if (!budget) {
    ++state.skipped_for_budget;
    return;
  }
  const NameCheckOutcome outcome = name_check_run(std::move(capture), *result.words, *budget);
  const std::int64_t offset_ms =
      (static_cast<std::int64_t>(piece.offset) - static_cast<std::int64_t>(piece.carry_used)) * 1000 / static_cast<std::int64_t>(stitcher::kSampleRate);
  collect_name_fixes(state, outcome, *result.words, offset_ms, piece.timing);
}

void collect_name_fixes(NameCheckState& state, const NameCheckOutcome& outcome, std::span<const stitcher::DecodedWord> words,
                        std::int64_t offset_ms, bool timing) {
  state.suspicious_words += outcome.suspicious_words;
  state.rechecked_words += outcome.rechecked_words;
  (timing || state.timing ? state.ms_after_stop : state.ms_while_recording) += outcome.elapsed_ms;
  if (outcome.cut_short) ++state.cut_short;
  for (const NameDecision& d : outcome.decisions) {
    if (d.last_word >= words.size() || d.first_word > d.last_word + 1) continue;
    NameFix fix;
    for (std::uint64_t i = d.first_word; i <= d.last_word; ++i)
      fix.words.push_back({words[i].start_ms + offset_ms, sentence_marks::word_key(words[i].text)});
    fix.heard_words = d.heard_words;
    fix.text = d.text;
    fix.margin = d.margin;
    state.fixes.push_back(std::move(fix));
  }
}

std::pair<std::string, std::uint64_t> name_check_text(std::string_view text, const std::optional<std::vector<TimedKeyRef>>& joined,
                                                      std::span<const NameFix> fixes) {
  if (fixes.empty() || !joined) return {std::string(text), 0};
  const std::vector<TextWord> words = word_ranges(text);
  if (words.size() != joined->size()) return {std::string(text), 0};
  enum class Slot { Empty, Filled, Merged };
  std::vector<Slot> slots(words.size(), Slot::Empty);
  std::vector<std::string> filled(words.size());
  std::vector<std::size_t> order(fixes.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return fixes[a].margin > fixes[b].margin; });
  std::uint64_t applied = 0;
  for (const std::size_t f : order) {
    const NameFix& fix = fixes[f];
    const std::size_t n = fix.words.size();
    if (n < 1 || n > 4 || n != fix.heard_words.size() || n > words.size()) continue;
    std::optional<std::size_t> at;
    for (std::size_t i = 0; i + n <= words.size() && !at; ++i) {
      bool ok = true;
      for (std::size_t k = 0; k < n && ok; ++k)
        ok = (*joined)[i + k].start_ms == fix.words[k].start_ms && (*joined)[i + k].key == fix.words[k].key && slots[i + k] == Slot::Empty;
      if (ok) at = i;
    }
    if (!at) continue;
    std::vector<HeardMatch> matches;
    bool ok = true;
    for (std::size_t k = 0; k < n && ok; ++k) {
      const auto m = match_heard_word(text.substr(words[*at + k].from, words[*at + k].to - words[*at + k].from), fix.heard_words[k]);
      ok = m.has_value() && (k == 0 || m->prefix.empty()) && (k + 1 == n || only_white_space(m->suffix));
      if (ok) matches.push_back(*m);
    }
    if (!ok) continue;
    filled[*at] = std::string(matches.front().prefix) + carry_first_capital(fix.text, matches.front().capital) +
                  std::string(matches.back().suffix);
    slots[*at] = Slot::Filled;
    for (std::size_t k = 1; k < n; ++k) slots[*at + k] = Slot::Merged;
    ++applied;
  }
  std::string out;
  std::size_t prev_end = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (slots[i] == Slot::Empty) out.append(text.substr(prev_end, words[i].to - prev_end));
    else if (slots[i] == Slot::Filled) out.append(text.substr(prev_end, words[i].from - prev_end)).append(filled[i]);
    prev_end = words[i].to;
  }
  out.append(text.substr(prev_end));
  return {out, applied};
}

void log_name_check_summary(std::string_view target, const NameCheckState& s, std::uint64_t applied) {
  VIRETH_INFO(target,
              "Name re-check: {} suspicious words, {} re-checked, {} replaced; {:.0f} ms while recording, {:.0f} ms after stop; {} "
              "decodes skipped for budget, {} cut short",
              s.suspicious_words, s.rechecked_words, applied, s.ms_while_recording, s.ms_after_stop, s.skipped_for_budget,
              s.cut_short);
}

}  // namespace vireth::name_check
