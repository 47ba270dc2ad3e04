// Value comparison, restatements, negations and correction signs of the settle checks.
#include "dictation/guard/settle_compare.h"

#include <algorithm>
#include <array>

#include "dictation/guard/settle_cues.h"
#include "dictation/guard/settle_values.h"
#include "dictation/guard/settle_words.h"
#include "text/char_classes.h"
#include "text/fold.h"
#include "text/utf8_chars.h"

namespace vireth::guard {
namespace {

constexpr std::array<std::string_view, 8> kNegationWords = {"not",    "nor",    "none",    "never",
                                                            "denies", "denied", "without", "negative"};
constexpr std::array<std::string_view, 10> kNotNegatedAfterNo = {"i",    "o",     "no",      "let",    "wait",
                                                                 "lets", "make",  "sorry",   "scratch", "actually"};
constexpr std::array<std::string_view, 4> kNotNegatedBeforeNo = {"oh", "uh", "um", "no"};

std::string_view kind_of(const SettleValue& v) {
  const std::string_view kind = v.kind;
  return kind == "ord" ? std::string_view("day") : kind;
}


bool gap_shows_correction(std::string_view gap) {
  if (gap.find('?') != std::string_view::npos || gap.find("\u2026") != std::string_view::npos) return true;
  const auto words = settle_words(gap);
  if (!find_phrase_hits(gap, words).empty()) return true;
  return std::any_of(words.begin(), words.end(), [](const SettleWord& w) { return is_hesitation(w.bare); });
}

std::string recase_first(std::string_view text, bool to_upper) {
  if (text.empty()) return {};
  const auto d = text::decode_char(text, 0);
  const bool change = to_upper ? text::is_lowercase(d.ch) : text::is_upper_letter(d.ch);
  if (!change) return std::string(text);
  const auto first = text.substr(0, d.len);
  return (to_upper ? text::uppercase_full(first) : text::lowercase_full(first)) + std::string(text.substr(d.len));
}

}  // namespace

bool same_value_kind(const SettleValue& a, const SettleValue& b) {
  return kind_of(a) == kind_of(b) && units_agree(a.value, b.value);
}

std::optional<std::size_t> find_restatement(std::string_view text, const std::vector<SettleValue>& values,
                                            std::size_t i) {
  const auto& v = values[i];
  if (i + 1 >= values.size()) return std::nullopt;
  for (std::size_t k = i + 1; k < values.size(); ++k) {
    if (values[k].text != v.text) continue;
    if (const auto forwarded = find_restatement(text, values, k)) return forwarded;
    break;
  }
  for (std::size_t j = i + 1; j < values.size(); ++j) {
    const auto& w = values[j];
    if (!same_value_kind(v, w) || w.text == v.text || w.start < v.end) continue;
    const auto gap = text.substr(v.end, w.start - v.end);
    if (pieces_exceed(gap, 40)) break;  // later values lie farther still
    if (pieces_exceed(gap, !v.value.empty() && !w.value.empty() ? 40 : 12)) continue;
    if (std::string_view(v.kind) == "name" && !is_only_cues(gap)) continue;
    if (gap_shows_correction(gap)) return j;
  }
  return std::nullopt;
}

bool value_must_survive(std::string_view text, const std::vector<SettleValue>& values, std::size_t i) {
  const auto& v = values[i];
  if (std::string_view(v.kind) != "name") return true;
  for (std::size_t u = 0; u < i; ++u) {
    if (same_value_kind(values[u], v) && values[u].text != v.text && find_restatement(text, values, u)) return true;
  }
  return false;
}

bool any_value_text(const std::vector<SettleValue>& values, std::size_t& cursor, std::string_view value_text) {
  while (cursor < values.size()) {
    if (values[cursor++].text == value_text) return true;
  }
  return false;
}

std::size_t count_negations(std::string_view text) {
  const auto words = settle_words(text);
  std::size_t count = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const auto& w = words[i];
    if (text::in_word_list(kNegationWords, w.bare) || (w.bare.ends_with("nt") && w.folded.ends_with("n't"))) {
      ++count;
    } else if (w.bare == "no" && i + 1 < words.size() && !has_clause_break(word_gap(text, words, i + 1)) &&
               !text::in_word_list(kNotNegatedAfterNo, words[i + 1].bare) &&
               (i == 0 || !text::in_word_list(kNotNegatedBeforeNo, words[i - 1].bare))) {
      ++count;
    }
  }
  return count;
}

std::optional<std::size_t> region_has_correction(std::string_view text, std::size_t start, std::size_t end) {
  const auto analysed = analyse_settle_text(text);
  const auto& words = analysed->words;
  const auto& hits = analysed->hits;
  const auto& values = analysed->values;
  std::optional<std::size_t> best;
  auto offer = [&](std::size_t at) { best = best ? std::min(*best, at) : at; };
  for (const auto& hit : hits) {
    const std::size_t at = words[hit.first].start;
    if (at >= start && at < end && hit_is_active(text, words, values, hit)) {
      offer(at);
      break;
    }
  }
  for (const auto& w : words) {
    if (w.start >= start && w.start < end && is_hesitation(w.bare)) {
      offer(w.start);
      break;
    }
  }
  std::size_t sentence_first = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0 && has_sentence_break(word_gap(text, words, i))) sentence_first = i;
    const auto& w = words[i];
    if (w.start < start || w.end > end || !question_after(text, words, i)) continue;
    if (words[sentence_first].start < start) continue;
    if (is_self_question(std::span(words).subspan(sentence_first, i - sentence_first + 1))) {
      offer(words[sentence_first].start);
      break;
    }
  }
  return best;
}

std::string upper_first(std::string_view text) { return recase_first(text, true); }
std::string lower_first(std::string_view text) { return recase_first(text, false); }

}  // namespace vireth::guard
