// Candidate groups of a settle answer.
#include "dictation/guard/settle_groups.h"

#include <algorithm>
#include <array>

#include "dictation/guard/settle_compare.h"
#include "dictation/guard/settle_cues.h"
#include "dictation/guard/settle_values.h"
#include "text/ascii_chars.h"
#include "text/fold.h"
#include "text/utf8_chars.h"

namespace vireth::guard {
namespace {

constexpr std::array<std::string_view, 9> kRemovalLeadIns = {"o",   "oh",  "um",   "uh",   "er",
                                                             "erm", "hmm", "wait", "sorry"};
constexpr std::array<std::string_view, 5> kQuestionLeadIns = {"um", "uh", "er", "erm", "hmm"};

bool is_end_punctuation(char c) { return c == '.' || c == ',' || c == ';' || c == ':' || c == '!' || c == '?'; }

bool ends_with_end_punctuation(std::string_view s) {
  const auto t = text::trim_white_space_end(s);
  return !t.empty() && is_end_punctuation(t.back());
}

SettleGroup one_cut(ByteRange r, bool as_region) {
  SettleGroup g;
  g.options.push_back({{"", r.first, r.second}});
  if (as_region) g.regions.push_back(r);
  return g;
}

// Where the removal stands in the dictation, lead-ins included; none when it cannot be cut.
std::optional<ByteRange> locate_removal(std::string_view text, const std::vector<SettleWord>& words, std::string_view r) {
  const auto t = text::trim_white_space(r);
  if (t.empty()) return std::nullopt;
  std::optional<ByteRange> range;
  const std::string lower_text = text::ascii_lower(text);
  const std::string lower_t = text::ascii_lower(t);
  if (const auto at = lower_text.find(lower_t); at != std::string::npos) {
    range = ByteRange{at, at + lower_t.size()};
  } else {
    const auto t_words = settle_words(t);
    if (t_words.empty()) return std::nullopt;
    for (std::size_t p = 0; p + t_words.size() <= words.size() && !range; ++p) {
      bool match = true;
      for (std::size_t k = 0; k < t_words.size() && match; ++k) match = words[p + k].bare == t_words[k].bare;
      if (match) range = ByteRange{words[p].start, words[p + t_words.size() - 1].end};
    }
    if (!range) return std::nullopt;
    if (ends_with_end_punctuation(t)) {
      while (range->second < text.size() && is_end_punctuation(text[range->second])) ++range->second;
    }
  }
  if (range->first < range->second && word_char_at(text, range->first) && word_char_before(text, range->first)) {
    return std::nullopt;
  }
  if (range->second < text.size() && word_char_before(text, range->second) && word_char_at(text, range->second)) {
    return std::nullopt;
  }
  while (true) {
    std::optional<std::size_t> w;
    for (std::size_t i = 0; i < words.size() && words[i].end <= range->first; ++i) w = i;
    if (!w) break;
    const auto between = text.substr(words[*w].end, range->first - words[*w].end);
    if (between.find_first_not_of(" ,") != std::string_view::npos) break;
    const auto& bare = words[*w].bare;
    if (text::in_word_list(kRemovalLeadIns, bare)) {
      range->first = words[*w].start;
    } else if ((bare == "on" || bare == "up") && *w > 0 && words[*w - 1].bare == "hold") {
      range->first = words[*w - 1].start;
    } else {
      break;
    }
  }
  std::size_t first_word = 0;
  while (first_word < words.size() && words[first_word].start < range->first) ++first_word;
  if (first_word < words.size() && in_reported_speech(text, words, first_word)) return std::nullopt;
  const auto k = static_cast<std::size_t>(
      std::count_if(words.begin(), words.end(), [&](const SettleWord& w) { return w.end <= range->second; }));
  if (k > 0 && k < words.size() && continues_sentence(text, words, k) &&
      !ends_with_end_punctuation(text.substr(range->first, range->second - range->first))) {
    return std::nullopt;
  }
  return range;
}

}  // namespace

bool word_char_at(std::string_view text, std::size_t offset) {
  return offset < text.size() && is_settle_word_char(text::decode_char(text, offset).ch);
}

bool word_char_before(std::string_view text, std::size_t offset) {
  return offset > 0 && is_settle_word_char(text::decode_char(text, text::previous_char_start(text, offset)).ch);
}

std::vector<std::size_t> sentence_starts(std::string_view text, const std::vector<SettleWord>& words) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i == 0 || has_sentence_break(word_gap(text, words, i))) starts.push_back(i);
  }
  return starts;
}

std::vector<SettleGroup> build_settle_groups(std::string_view text, const SettleReply& reply) {
  std::vector<SettleGroup> groups;
  std::vector<std::string_view> removals(reply.remove.begin(), reply.remove.end());
  for (const auto& change : reply.changes) {
    const auto from_words = settle_words(change.from);
    const auto from_hits = find_phrase_hits(change.from, from_words);
    const bool covered = std::any_of(from_hits.begin(), from_hits.end(), [&](const PhraseHit& h) {
      return h.kind != PhraseKind::WeakCue && h.end - h.first + 1 >= from_words.size();
    });
    if (!covered && !text::is_blank(change.to)) {
      if (auto g = change_region(text, change.from, change.to)) groups.push_back(std::move(*g));
    } else {
      removals.push_back(change.from);
    }
  }
  const auto analysed = analyse_settle_text(text);
  const auto& words = analysed->words;
  for (const auto r : removals) {
    if (const auto range = locate_removal(text, words, r)) groups.push_back(one_cut(*range, false));
  }

  const auto& values = analysed->values;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (const auto j = restatements_of(*analysed)[i]) {
      const auto& a = values[i];
      const auto& b = values[*j];
      if (auto g = change_region(text, text.substr(a.start, a.end - a.start), text.substr(b.start, b.end - b.start))) {
        groups.push_back(std::move(*g));
      }
    }
  }

  const auto starts = sentence_starts(text, words);
  for (std::size_t k = 0; k < starts.size(); ++k) {
    for (std::size_t later = k + 1; later <= k + 2 && later < starts.size(); ++later) {
      const std::size_t s = words[starts[k]].start;
      const std::size_t e = words[starts[later]].start;
      const auto span = restart_span(text, s, e);
      if (!span || *span != ByteRange{s, e} || !region_has_correction(text, s, e)) continue;
      if (starts[later] - starts[k] > 30) continue;
      groups.push_back(one_cut({s, e}, true));
    }
  }

  const std::size_t n = words.size();
  if (reads_as_english(words)) {
    const auto& hits = analysed->hits;
    const auto reported = reported_hits(text, words, hits);
    for (std::size_t h = 0; h < hits.size(); ++h) {
      const auto& hit = hits[h];
      if (reported[h]) continue;
      if (hit.kind != PhraseKind::Question || continues_sentence(text, words, hit.end) || hit.end == n) continue;
      if (in_last_question(text.substr(words[hit.end - 1].end))) continue;
      std::size_t s = hit.first;
      while (s > 0 && text::in_word_list(kQuestionLeadIns, words[s - 1].bare)) --s;
      while (s > 0 && words[s - 1].bare == words[hit.end].bare && is_settle_stop_word(words[s - 1].folded)) --s;
      std::size_t end = words[hit.end - 1].end;
      while (end < text.size() && (text[end] == '?' || text[end] == ',')) ++end;
      groups.push_back(one_cut({words[s].start, end}, false));
    }
  }
  return groups;
}

}  // namespace vireth::guard
