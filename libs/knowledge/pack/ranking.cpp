// Scoring, ordering and choosing pack articles, and their excerpts.
#include "knowledge/pack/ranking.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "knowledge/pack/text_helpers.h"
#include "text/utf8_chars.h"

namespace vireth::knowledge {
namespace {

using namespace std::string_view_literals;

bool has_family_word(const std::vector<std::string>& words, std::string_view w) {
  return std::any_of(words.begin(), words.end(), [&](const std::string& x) { return same_word_family(w, x); });
}

std::string without_the(std::string s) {
  if (s.starts_with("the ")) s.erase(0, 4);
  return s;
}

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

bool all_numeric(std::string_view w) {
  for (const char32_t c : text::to_scalars(w))
    if (!((c >= '0' && c <= '9') || text::is_numeric(c))) return false;
  return true;
}

std::vector<std::string> remaining_words(const std::vector<std::string>& content, const std::vector<std::string>& alias) {
  std::vector<std::string> out;
  for (const auto& w : content)
    if (std::find(alias.begin(), alias.end(), w) == alias.end()) out.push_back(w);
  return out;
}

bool states_superlative(const std::vector<std::string>& words, const std::string& s, const std::string& n,
                        const std::vector<std::string>& others) {
  const std::string base = comparative_base(s);
  bool stated = false;
  for (std::size_t i = 0; i < words.size() && !stated; ++i) {
    if (comparative_base(words[i]) != base) continue;
    if (i == 0) {
      stated = true;
    } else {
      const auto& before = words[i - 1];
      stated = before != "second" && before != "third" && before != "fourth" && before != "fifth";
    }
  }
  if (!stated) return false;
  const bool noun = std::any_of(words.begin(), words.end(), [&](const std::string& w) { return w == n || w == n + "s"; });
  if (!noun) return false;
  return std::all_of(others.begin(), others.end(), [&](const std::string& o) { return has_family_word(words, o); });
}

std::string cut_to_words(std::string_view text, std::size_t budget) {
  std::string out;
  std::size_t taken = 0;
  for (const auto word : split_views(text, ' ')) {
    const std::size_t len = text::char_count(word);
    if (taken + len + 2 > budget) break;
    if (!out.empty()) {
      out += ' ';
      ++taken;
    }
    out.append(word);
    taken += len;
  }
  return out + "\u2026";
}

}  // namespace

double round_score(double score) { return std::round(score * 1000.0) / 1000.0; }

std::optional<PackPassage> make_passage(const ArticleCandidate& candidate, const std::vector<std::string>& content_words,
                                        std::size_t budget) {
  const std::string_view text = text::trim_white_space(candidate.lead);
  if (text.empty()) return std::nullopt;
  std::string excerpt;
  if (text::char_count(text) <= budget) {
    excerpt = std::string(text);
  } else {
    const auto sentences = split_sentences(text);
    if (sentences.empty()) return std::nullopt;
    const std::size_t first_len = text::char_count(sentences.front());
    if (first_len > budget) {
      excerpt = cut_to_words(sentences.front(), budget);
    } else {
      std::vector<std::size_t> scores(sentences.size(), 0);
      for (std::size_t i = 0; i < sentences.size(); ++i) {
        const auto words = norm_words(sentences[i]);
        for (const auto& w : content_words)
          if (has_family_word(words, w)) ++scores[i];
      }
      std::vector<std::size_t> order;
      for (std::size_t i = 1; i < sentences.size(); ++i) order.push_back(i);
      std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return scores[a] > scores[b]; });
      std::vector<bool> take(sentences.size(), false);
      take[0] = true;
      std::size_t total = first_len;
      for (const auto i : order) {
        const std::size_t len = text::char_count(sentences[i]);
        if (total + len + 1 > budget) continue;
        take[i] = true;
        total += len + 1;
      }
      for (std::size_t i = 0; i < sentences.size(); ++i) {
        if (!take[i]) continue;
        if (!excerpt.empty()) excerpt += ' ';
        excerpt.append(sentences[i]);
      }
    }
  }
  if (excerpt.empty()) return std::nullopt;
  return PackPassage{candidate.title, std::move(excerpt), round_score(candidate.score)};
}

PackLookup rank_pack_candidates(const std::vector<std::string>& question_words, const std::vector<std::string>& content_words,
                                std::vector<ArticleCandidate> candidates) {
  PackLookup out;
  if (candidates.empty()) return out;
  double top_relevance = 0.0;
  for (const auto& c : candidates) top_relevance = std::max(top_relevance, c.relevance);
  const auto pair = superlative_pair(question_words);
  std::optional<std::size_t> earliest;
  for (const auto& c : candidates)
    if (c.alias_count > 0) earliest = earliest ? std::min(*earliest, c.alias_start) : c.alias_start;
  std::vector<std::string> others;
  if (pair) {
    for (const auto& w : content_words)
      if (!is_aspect_word(w) && !all_numeric(w) && w != pair->second && w != pair->first) others.push_back(w);
  }

  for (auto& c : candidates) {
    const std::string alias_text = joined(c.alias_words);
    const std::string folded_title = norm_key(c.title);
    c.title_match = c.alias_count > 0 && folded_title == norm_key(clean_title(c.title)) &&
                    without_the(folded_title) == without_the(alias_text);
    const auto rest = remaining_words(content_words, c.alias_words);
    if (rest.empty()) {
      c.coverage = 1.0;
    } else {
      const auto title_words = norm_words(c.title);
      const auto lead_words = norm_words(c.lead);
      double total = 0, found = 0;
      for (const auto& w : rest) {
        const double weight = is_aspect_word(w) ? 0.5 : 1.0;
        total += weight;
        if (has_family_word(title_words, w)) found += 1.5 * weight;
        else if (has_family_word(lead_words, w)) found += weight;
      }
      c.coverage = std::min(found / total, 1.0);
    }
    const double relevance_part = top_relevance > 0.0 ? 2.5 * c.relevance / top_relevance : 0.0;
    const bool after_superlative = c.alias_count > 0 && preceded_by_superlative(question_words, c.alias_start);
    double superlative_bonus = 0.0;
    if (pair) {
      const auto sentences = split_sentences(c.lead);
      for (std::size_t i = 0; i < sentences.size() && i < 3; ++i)
        if (states_superlative(norm_words(sentences[i]), pair->first, pair->second, others)) superlative_bonus = 1.5;
    }
    const double earliest_bonus = c.alias_count > 0 && earliest && c.alias_start == *earliest ? 0.5 : 0.0;
    const double alias_part = (after_superlative ? 1.5 : 3.0) * static_cast<double>(std::min<std::size_t>(c.alias_count, 3));
    const double title_bonus = c.title_match && !after_superlative ? 1.0 : 0.0;
    const double r = static_cast<double>(std::max<std::int64_t>(c.rank, 0));
    const double prominence = 1.2 / (1.0 + r / 1000.0);
    c.score = earliest_bonus + superlative_bonus + relevance_part + title_bonus + alias_part + 3.0 * c.coverage + prominence;
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const ArticleCandidate& a, const ArticleCandidate& b) {
    if (a.score > b.score) return true;
    if (a.score < b.score) return false;
    return a.rank < b.rank;
  });

  const ArticleCandidate& top = candidates.front();
  const ArticleCandidate* runner = candidates.size() > 1 ? &candidates[1] : nullptr;
  const double margin = runner ? top.score - runner->score : std::numeric_limits<double>::infinity();
  if (top.alias_count > 0) {
    bool strong = true;
    const auto rest = remaining_words(content_words, top.alias_words);
    if (top.alias_start > 0 && top.alias_start - 1 < question_words.size()) {
      const std::string_view before = question_words[top.alias_start - 1];
      if (is_subject_word(before) && text_lacks_word(top.title, before)) strong = false;
    }
    if (preceded_by_superlative(question_words, top.alias_start)) strong = false;
    if (margin < 0.6) strong = false;
    if (!mentions_asked_act(question_words, top.lead)) strong = false;
    const bool poor = !(top.coverage >= 0.34);
    if (poor && rest.size() >= 2 && std::any_of(rest.begin(), rest.end(), [](const std::string& w) { return !is_aspect_word(w); }))
      strong = false;
    out.strong = strong;
  } else {
    out.strong = top.coverage >= 0.75 && margin >= 1.0 && top.relevance >= (runner ? 1.6 * runner->relevance : 0.0) &&
                 mentions_asked_act(question_words, top.lead);
  }

  const double threshold = 0.45 * top.score;
  std::vector<const ArticleCandidate*> taken{&top};
  for (std::size_t i = 1; i < candidates.size() && taken.size() < 3; ++i)
    if (candidates[i].score >= threshold) taken.push_back(&candidates[i]);
  std::vector<std::size_t> budgets;
  if (taken.size() == 1) budgets = {1600};
  else if (taken.size() == 2) budgets = {1000, 600};
  else budgets = {900, 350, 350};
  for (std::size_t i = 0; i < taken.size(); ++i)
    if (auto p = make_passage(*taken[i], content_words, budgets[i])) out.passages.push_back(std::move(*p));
  return out;
}

}  // namespace vireth::knowledge
