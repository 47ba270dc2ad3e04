// The three passes of sentence-mark settling and the split-point rules they use.
#include "transcription/sentence_marks/settle.h"

#include <fmt/format.h>

#include <set>
#include <unordered_set>

#include "transcription/sentence_marks/mark_words.h"
#include "transcription/sentence_marks/word_key.h"
#include "core/settings/english.h"

namespace vireth::sentence_marks {
namespace {

constexpr std::int64_t kKeepPauseMs = 2000;
constexpr std::int64_t kAddPauseMs = 1500;
constexpr std::int64_t kSplitPauseMs = 1000;
constexpr std::uint64_t kLongRun = 60;
constexpr std::uint64_t kShortClause = 5;

bool is_stripped_mark(char c) {
  return c == '!' || c == '"' || c == '\'' || c == ')' || c == '.' || c == '?' || c == ']';
}

std::string_view strip_marks(std::string_view text) {
  while (!text.empty() && is_stripped_mark(text.back())) text.remove_suffix(1);
  return text;
}

std::string with_ending(std::string_view text, std::string_view marks) {
  std::string out(split_at_last_letter(text).first);
  out += marks;
  return out;
}

std::int64_t pause_after(std::span<const MarkWord> w, std::size_t j) { return w[j + 1].start_ms - w[j].end_ms; }

bool plain_capital(std::string_view word) {
  return starts_uppercase(word) && !is_pronoun_i(word) && !is_all_capitals(word);
}

void drop_ending(MarkWord& word, MarkCounts& counts) {
  std::string_view marks;
  if (word.alt && !ends_sentence("x" + *word.alt)) marks = *word.alt;
  word.text = with_ending(word.text, marks);
  ++counts.dropped_endings;
}

void settle_endings(std::vector<MarkWord>& w, MarkCounts& counts) {
  const bool english = settings::english_dictation();
  for (std::size_t i = 0; i + 1 < w.size(); ++i) {
    if (!ends_sentence(w[i].text)) continue;
    const std::string_view core = strip_marks(w[i].text);
    if (core.find('.') != std::string_view::npos || is_abbreviation(core)) continue;
    if (!starts_lowercase(w[i + 1].text)) continue;
    const std::string next_key = word_key(w[i + 1].text);
    if (english && i > 0 && w[i - 1].text.ends_with(',') && (next_key == "and" || next_key == "or")) {
      drop_ending(w[i], counts);
    } else if (pause_after(w, i) >= kKeepPauseMs) {
      w[i + 1].text = capitalise_first(w[i + 1].text);
      ++counts.kept_endings;
    } else {
      drop_ending(w[i], counts);
    }
  }
}

void add_missing_endings(std::vector<MarkWord>& w, MarkCounts& counts) {
  std::unordered_set<std::string> lower_keys;
  for (const MarkWord& word : w)
    if (starts_lowercase(word.text)) lower_keys.insert(word_key(word.text));
  for (std::size_t i = 0; i + 1 < w.size(); ++i) {
    if (ends_sentence(w[i].text) || !plain_capital(w[i + 1].text) || pause_after(w, i) < kAddPauseMs) continue;
    if (lower_keys.contains(word_key(w[i + 1].text)) || is_unending_word(w[i + 1].text)) {
      w[i].text = with_ending(w[i].text, ".");
      ++counts.added_endings;
    }
  }
}

bool better_rank(const SplitRank& a, const SplitRank& b) {
  if (a.opener != b.opener) return a.opener;
  if (a.capital != b.capital) return a.capital;
  if (a.not_and_or != b.not_and_or) return a.not_and_or;
  if (a.pause_ms != b.pause_ms) return a.pause_ms > b.pause_ms;
  return a.distance < b.distance;
}

// The winner among the split candidates of the run [s, e], or nothing.
std::optional<std::size_t> choose_split(std::span<const MarkWord> w, std::size_t s, std::size_t e,
                                        std::uint64_t words_before, bool pause_filter) {
  std::vector<std::size_t> candidates;
  for (std::size_t j = s; j < e; ++j)
    if (!split_blocked(w, j, words_before) && (!pause_filter || split_point_ok(w, j))) candidates.push_back(j);
  if (candidates.empty()) return std::nullopt;
  auto keep_if_any = [&](auto pred) {
    std::vector<std::size_t> kept;
    for (std::size_t j : candidates)
      if (pred(j)) kept.push_back(j);
    if (!kept.empty()) candidates = std::move(kept);
  };
  keep_if_any([&](std::size_t j) { return !is_unending_word(w[j].text); });
  keep_if_any([&](std::size_t j) { return may_open_sentence(w, j); });
  std::size_t best = candidates.front();
  SplitRank best_rank = split_point_rank(w, s, e, best);
  for (std::size_t j : candidates) {
    const SplitRank rank = split_point_rank(w, s, e, j);
    if (!better_rank(best_rank, rank)) {
      best = j;
      best_rank = rank;
    }
  }
  return best;
}

void split_long_runs(std::vector<MarkWord>& w, std::uint64_t words_before, bool pause_filter, MarkCounts& counts) {
  std::set<std::pair<std::size_t, std::size_t>> handled;
  bool again = true;
  while (again) {
    again = false;
    std::size_t s = 0;
    for (std::size_t i = 0; i < w.size(); ++i) {
      if (!ends_sentence(w[i].text) && i + 1 != w.size()) continue;
      const std::size_t e = i;
      const std::uint64_t length = e - s + 1 + (s == 0 ? words_before : 0);
      if (length > kLongRun && !handled.contains({s, e})) {
        const auto k = choose_split(w, s, e, words_before, pause_filter);
        if (!k) {
          handled.insert({s, e});
        } else {
          w[*k].text = with_ending(w[*k].text, ".");
          if (starts_lowercase(w[*k + 1].text)) w[*k + 1].text = capitalise_first(w[*k + 1].text);
          ++counts.split_runs;
          again = true;
          break;
        }
      }
      s = i + 1;
    }
  }
}

}  // namespace

MarkCounts& MarkCounts::operator+=(const MarkCounts& other) {
  kept_endings += other.kept_endings;
  dropped_endings += other.dropped_endings;
  added_endings += other.added_endings;
  split_runs += other.split_runs;
  return *this;
}

std::string format_mark_counts(const MarkCounts& c) {
  return fmt::format("MarkCounts {{ kept_endings: {}, dropped_endings: {}, added_endings: {}, split_runs: {} }}",
                     c.kept_endings, c.dropped_endings, c.added_endings, c.split_runs);
}

MarkCounts settle_sentence_marks(std::vector<MarkWord>& words, std::uint64_t words_before, bool pause_filter) {
  MarkCounts counts;
  settle_endings(words, counts);
  add_missing_endings(words, counts);
  split_long_runs(words, words_before, pause_filter, counts);
  return counts;
}

bool split_blocked(std::span<const MarkWord> w, std::size_t j, std::uint64_t words_before) {
  if (j + 2 < w.size() && split_at_last_letter(w[j + 1].text).second.empty() &&
      is_fixed_pair(w[j + 1].text, w[j + 2].text))
    return true;
  const std::string key = word_key(w[j].text);
  if (!key.empty() && key == word_key(w[j + 1].text)) return true;
  std::size_t clause_start = 0;
  for (std::size_t x = j; x > 0; --x)
    if (ends_sentence(w[x - 1].text)) {
      clause_start = x;
      break;
    }
  const std::uint64_t before = j - clause_start + 1 + (clause_start == 0 ? words_before : 0);
  if (before < kShortClause) return true;
  std::size_t clause_end = w.size() - 1;
  for (std::size_t x = j + 1; x < w.size(); ++x)
    if (ends_sentence(w[x].text)) {
      clause_end = x;
      break;
    }
  return clause_end - j < kShortClause;
}

bool split_point_ok(std::span<const MarkWord> w, std::size_t j) {
  if (is_unending_word(w[j].text) || is_unopening_word(w[j + 1].text)) return false;
  return pause_after(w, j) >= kSplitPauseMs && (is_sentence_opener(w[j + 1].text) || plain_capital(w[j + 1].text));
}

bool may_open_sentence(std::span<const MarkWord> w, std::size_t j) {
  return !is_unopening_word(w[j + 1].text) && !is_unending_word(w[j].text);
}

SplitRank split_point_rank(std::span<const MarkWord> w, std::size_t s, std::size_t e, std::size_t j) {
  SplitRank rank;
  rank.pause_ms = pause_after(w, j);
  if (rank.pause_ms >= kSplitPauseMs) {
    rank.opener = is_sentence_opener(w[j + 1].text);
    rank.capital = plain_capital(w[j + 1].text);
    const std::string key = word_key(w[j + 1].text);
    rank.not_and_or = !(settings::english_dictation() && (key == "or" || key == "and"));
  }
  const auto span = static_cast<std::int64_t>(s + e) - 2 * static_cast<std::int64_t>(j);
  rank.distance = static_cast<std::uint64_t>(span < 0 ? -span : span);
  rank.index = j;
  return rank;
}

std::optional<std::size_t> sentence_word_iter_next(SentenceWordIter& it) {
  const std::size_t end = std::min(it.end, it.words.empty() ? 0 : it.words.size() - 1);
  while (it.cursor < end) {
    const std::size_t i = it.cursor++;
    const std::string& next = it.words[i + 1].text;
    if (!(it.reference[i].text.ends_with(',') || is_sentence_opener(next))) continue;
    if (split_blocked(it.words, i, 0) || is_unending_word(it.words[i].text) || is_unopening_word(next)) continue;
    if (starts_lowercase(next) && capitalise_first(next) == next) continue;
    return i;
  }
  return std::nullopt;
}

ClauseFeatures word_ends_clause(std::span<const MarkWord> w, std::span<const MarkWord> reference,
                                std::size_t run_start, std::size_t run_end, std::size_t i) {
  ClauseFeatures f;
  f.comma = reference[i].text.ends_with(',');
  f.opener = f.comma && is_sentence_opener(w[i + 1].text);
  f.capital = f.comma && starts_uppercase(w[i + 1].text) && !is_pronoun_i(w[i + 1].text);
  const auto span = static_cast<std::int64_t>(run_start + run_end) - 2 * static_cast<std::int64_t>(i);
  f.distance = static_cast<std::uint64_t>(span < 0 ? -span : span);
  f.index = i;
  return f;
}

}  // namespace vireth::sentence_marks
