// The span checks of a candidate set of settle edits and their two cut group passes.
#include "dictation/guard/settle_spans.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <set>

#include "dictation/guard/settle_compare.h"
#include "dictation/guard/settle_cues.h"
#include "dictation/guard/settle_edits.h"
#include "dictation/guard/settle_values.h"
#include "text/fold.h"
#include "text/utf8_chars.h"

namespace vireth::guard {
namespace {

using StringSet = std::set<std::string, std::less<>>;

const std::array<std::initializer_list<std::string_view>, 22> kNegationPhrases = {{
    {"denies"}, {"denied"}, {"negative", "for"}, {"no", "known"}, {"no", "history"}, {"no", "evidence"},
    {"no", "signs"}, {"no", "sign"}, {"no", "fever"}, {"no", "allergies"}, {"nkda"}, {"no", "later", "than"},
    {"not", "later", "than"}, {"not", "liable"}, {"not", "be", "liable"}, {"shall", "not"}, {"must", "not"},
    {"no", "longer"}, {"without", "prejudice"}, {"not", "to", "exceed"}, {"no", "pain"}, {"no", "change"},
}};

constexpr std::array<std::string_view, 91> kSpanCueWords = {
    "think",   "thought", "enough",  "might",   "may",     "maybe",    "work",     "works",     "sure",    "wrong",
    "right",   "don't",   "won't",   "isn't",   "doesn't", "can't",    "wouldn't", "shouldn't", "good",    "idea",
    "though",  "really",  "probably", "mean",   "meant",   "said",     "saying",   "say",       "wait",    "sorry",
    "actually", "anyway", "anyways", "scratch", "mind",    "never",    "forget",   "correct",   "correction", "myself",
    "again",   "start",   "lying",   "lie",     "told",    "tell",     "know",     "even",      "oh",      "yes",
    "okay",    "ok",      "hmm",     "um",      "uh",      "er",       "well",     "instead",   "rather",  "make",
    "change",  "go",      "will",    "would",   "should",  "could",    "be",       "going",     "too",     "much",
    "fine",    "better",  "best",    "let",     "hold",    "hang",     "shoot",    "no",        "nah",     "abeg",
    "sef",     "o",       "use",     "put",     "set",     "take",     "try",      "have",      "get",     "done",
    "doing"};



// What the two passes read about the dictation and the candidate.
struct SpanFacts {
  std::string_view dictation;
  const std::vector<SettleWord>& words;
  const std::vector<PhraseHit>& hits;
  const std::vector<SettleValue>& values;
  std::vector<bool> restated;
  std::vector<ByteRange> cuts;
  std::vector<ByteRange> edited_ranges;
  StringSet result_words, result_values, replacement_values, edited_words;

  bool word_in_value(std::size_t w, const SettleValue& v) const {
    return words[w].start >= v.start && words[w].end <= v.end;
  }
  bool word_in_restated(std::size_t w) const {
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (restated[i] && word_in_value(w, values[i])) return true;
    }
    return false;
  }
  bool word_in_hit(std::size_t w) const {
    return std::any_of(hits.begin(), hits.end(), [&](const PhraseHit& h) { return h.first <= w && w < h.end; });
  }
  // Indices of the values lying inside the group.
  std::vector<std::size_t> values_in(const std::vector<std::size_t>& g) const {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (values[i].start >= words[g.front()].start && values[i].end <= words[g.back()].end) out.push_back(i);
    }
    return out;
  }
  bool overlaps_edited(const SettleValue& v) const {
    return std::any_of(edited_ranges.begin(), edited_ranges.end(),
                       [&](const ByteRange& r) { return ranges_overlap(v.start, v.end, r.first, r.second); });
  }
};

bool hit_opens(const SpanFacts& f, const std::vector<std::size_t>& next, bool weak_too, bool within_group) {
  return std::any_of(f.hits.begin(), f.hits.end(), [&](const PhraseHit& h) {
    if (!weak_too && h.kind == PhraseKind::WeakCue) return false;
    if (h.first < next.front() || h.first > next.front() + 2) return false;
    return !within_group || h.first <= next.back();
  });
}

const char* first_pass(const SpanFacts& f) {
  for (const auto& cut : f.cuts) {
    const auto groups = cut_groups(f.dictation, f.words, cut);
    for (std::size_t gi = 0; gi < groups.size(); ++gi) {
      const auto& g = groups[gi];
      const std::size_t first = g.front(), last = g.back();
      const bool hit_overlap =
          std::any_of(f.hits.begin(), f.hits.end(), [&](const PhraseHit& h) { return h.first <= last && h.end > first; });
      const bool self_question = question_after(f.dictation, f.words, last) && g.size() <= 8 &&
                                 is_self_question(std::span(f.words).subspan(first, last - first + 1));
      const auto inside = f.values_in(g);
      const bool restated_value = std::any_of(inside.begin(), inside.end(), [&](std::size_t i) { return f.restated[i]; });
      std::size_t content = 0, kept_count = 0;
      for (const std::size_t w : g) {
        if (is_settle_stop_word(f.words[w].folded) || f.word_in_restated(w)) continue;
        ++content;
        if (f.result_words.contains(f.words[w].bare)) ++kept_count;
      }
      const bool kept = content > 0 && kept_count * 10 >= content * 8;
      const bool next_cue = gi + 1 < groups.size() && hit_opens(f, groups[gi + 1], true, true);
      if (!(next_cue || content == 0 || kept || hit_overlap || restated_value || self_question)) return "unexplained";
      const bool lost = std::any_of(inside.begin(), inside.end(), [&](std::size_t i) {
        const auto& v = f.values[i];
        return !f.restated[i] && !f.replacement_values.contains(v.text) && value_must_survive(f.dictation, f.values, i) &&
               !f.result_values.contains(v.text);
      });
      if (lost && !kept) return "final_cut";
    }
  }
  return nullptr;
}

const char* second_pass(const SpanFacts& f) {
  for (const auto& cut : f.cuts) {
    const auto groups = cut_groups(f.dictation, f.words, cut);
    StringSet seen;
    for (std::size_t k = 0; k < groups.size(); ++k) {
      const auto& g = groups[k];
      bool repeated = false, lost_word = false, touched = false, cued = false;
      for (const std::size_t w : g) {
        const auto& word = f.words[w];
        if (!is_settle_stop_word(word.folded) && seen.contains(word.bare)) repeated = true;
      }
      for (const std::size_t w : g) {
        if (!is_settle_stop_word(f.words[w].bare)) seen.insert(f.words[w].bare);
      }
      for (const std::size_t w : g) {
        const auto& word = f.words[w];
        const bool in_hit = f.word_in_hit(w);
        const bool in_restated = f.word_in_restated(w);
        if (is_content_word(word.folded) && !text::in_word_list(kSpanCueWords, word.folded) &&
            !f.result_words.contains(word.bare) && !f.edited_words.contains(word.bare) && !in_hit && !in_restated) {
          lost_word = true;
        }
        if (f.edited_words.contains(word.bare) || in_restated) touched = true;
        if (in_hit || is_hesitation(word.bare)) cued = true;
      }
      const bool next_cue = k + 1 < groups.size() && hit_opens(f, groups[k + 1], false, false);
      const auto inside = f.values_in(g);
      const bool values_safe = std::none_of(inside.begin(), inside.end(), [&](std::size_t i) {
        return !f.restated[i] && value_must_survive(f.dictation, f.values, i) && !f.overlaps_edited(f.values[i]);
      });
      const bool restarted = repeated && cued;
      bool passes;
      if (touched || restarted) {
        if (!lost_word) passes = true;
        else if (k == 0 && !cued) passes = next_cue;
        else passes = next_cue || values_safe;
      } else {
        passes = next_cue || !lost_word;
      }
      if (!passes) return "region";
    }
  }
  return nullptr;
}

bool removed_negation_phrase(std::string_view removed) {
  const auto words = settle_words(removed);
  for (std::size_t i = 0; i < words.size(); ++i) {
    for (const auto& phrase : kNegationPhrases) {
      if (i + phrase.size() > words.size()) continue;
      std::size_t k = i;
      bool match = true;
      for (const auto word : phrase) match = match && words[k++].folded == word;
      if (match) return true;
    }
  }
  return false;
}

}  // namespace

std::vector<std::vector<std::size_t>> cut_groups(std::string_view dictation, const std::vector<SettleWord>& words,
                                                 ByteRange cut) {
  std::vector<std::vector<std::size_t>> groups(1);
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i].start < cut.first || words[i].end > cut.second) continue;
    groups.back().push_back(i);
    const std::size_t next = i + 1 < words.size() ? words[i + 1].start : dictation.size();
    if (has_sentence_break(dictation.substr(words[i].end, next - words[i].end))) groups.emplace_back();
  }
  std::erase_if(groups, [](const auto& g) { return g.empty(); });
  return groups;
}

std::expected<std::string, const char*> check_settle_spans(std::string_view dictation,
                                                          const std::vector<SettleEdit>& edits,
                                                          const std::vector<ByteRange>& regions, bool strict) {
  if (edits.empty()) return std::string(dictation);
  const auto merged = merge_settle_edits(dictation, edits);
  if (!merged) return std::unexpected(merged.error());
  const auto [settled, removed] = build_settled_text(dictation, *merged);

  const auto analysed = analyse_settle_text(dictation);
  const auto settled_analysed = analyse_settle_text(settled);
  SpanFacts f{dictation, analysed->words, analysed->hits, analysed->values};
  const auto& settled_words = settled_analysed->words;
  const std::size_t n_text = f.words.size();
  const std::size_t n_settled = settled_words.size();
  if (n_settled == 0) return std::unexpected("empty");

  const auto& restatements = restatements_of(*analysed);
  for (const auto& r : restatements) f.restated.push_back(r.has_value());
  for (const auto& w : settled_words) f.result_words.insert(w.bare);
  const auto& settled_values = settled_analysed->values;
  for (const auto& v : settled_values) f.result_values.insert(v.text);
  f.edited_ranges = regions;
  for (const auto& m : *merged) {
    if (m.text.empty()) {
      f.cuts.emplace_back(m.start, m.end);
      continue;
    }
    f.edited_ranges.emplace_back(m.start, m.end);
    std::string joined;
    for (const auto& w : settle_words(m.text)) joined += (joined.empty() ? "" : " ") + w.bare;
    f.replacement_values.insert(joined);
    for (const auto& v : settle_values(m.text)) f.replacement_values.insert(v.text);
  }
  for (const auto& r : f.edited_ranges) {
    for (const auto& w : settle_words(dictation.substr(r.first, r.second - r.first))) {
      if (!is_settle_stop_word(w.bare)) f.edited_words.insert(w.bare);
    }
  }

  if (const char* verdict = first_pass(f)) return std::unexpected(verdict);
  if (removed_negation_phrase(removed)) return std::unexpected("negation");
  if (strict && count_negations(settled) < count_negations(dictation)) return std::unexpected("negation");
  const std::size_t gone = n_settled >= n_text ? 0 : n_text - n_settled;
  if (!(gone * 10 <= n_text * 6 || (n_settled >= 6 && gone * 10 <= n_text * 8))) return std::unexpected("too_much");
  if (const char* verdict = second_pass(f)) return std::unexpected(verdict);

  auto touches_edit = [&](const SettleValue& v) {
    return std::any_of(merged->begin(), merged->end(), [&](const SettleEdit& e) { return ranges_overlap(v.start, v.end, e.start, e.end); });
  };
  for (std::size_t a = 0; a < f.values.size(); ++a) {
    const auto& va = f.values[a];
    std::size_t b = a + 1;
    while (b < f.values.size() && !same_value_kind(va, f.values[b])) ++b;
    if (b >= f.values.size()) continue;
    const auto& vb = f.values[b];
    if (va.text == vb.text || touches_edit(va) || touches_edit(vb)) continue;
    const bool cut_between = std::any_of(f.cuts.begin(), f.cuts.end(),
                                         [&](const ByteRange& c) { return c.first >= va.end && c.second <= vb.start; });
    if (!cut_between || vb.start < va.end) continue;
    if (pieces_exceed(dictation.substr(va.end, vb.start - va.end), 12)) continue;
    if (region_has_correction(dictation, va.end, vb.start)) return std::unexpected("cue_cut");
  }

  for (std::size_t i = 0; i < f.values.size(); ++i) {
    const auto& v = f.values[i];
    const bool touched = touches_edit(v);
    if (const auto w = restatements[i]) {
      const auto& wv = f.values[*w];
      const bool between = std::any_of(merged->begin(), merged->end(),
                                       [&](const SettleEdit& e) { return e.start < wv.end && e.end > v.start; });
      if (between && !touched) return std::unexpected("abandoned_kept");
      continue;
    }
    std::size_t cursor = 0;
    if (touched && !f.overlaps_edited(v) && value_must_survive(dictation, f.values, i) &&
        !any_value_text(settled_values, cursor, v.text)) {
      return std::unexpected("value_lost");
    }
  }
  return settled;
}

}  // namespace vireth::guard
