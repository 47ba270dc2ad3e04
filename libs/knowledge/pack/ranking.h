// The second half of a pack lookup: every article candidate scored (its alias, its title, the
// full-text relevance, how much of the question its title and lead cover, its prominence and a
// stated superlative), the strong flag, the choice of at most three articles and their excerpts.
//
// Thread rules: pure functions over the caller's candidates.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace vireth::knowledge {

struct ArticleCandidate {
  std::string title;
  std::string lead;
  std::vector<std::string> alias_words;
  std::int64_t id = 0;
  std::int64_t rank = 0;
  double relevance = 0.0;
  std::size_t alias_count = 0;
  std::size_t alias_start = std::numeric_limits<std::size_t>::max();
  double coverage = 0.0;
  double score = 0.0;
  bool title_match = false;
};

struct PackPassage {
  std::string title;
  std::string text;
  double score = 0.0;  // rounded to three decimals
  friend bool operator==(const PackPassage&, const PackPassage&) = default;
};

struct PackLookup {
  std::vector<PackPassage> passages;  // at most three, best first
  bool strong = false;
};

PackLookup rank_pack_candidates(const std::vector<std::string>& question_words, const std::vector<std::string>& content_words,
                                std::vector<ArticleCandidate> candidates);

// The excerpt of the candidate's lead within `budget` characters, or nothing when it is empty.
std::optional<PackPassage> make_passage(const ArticleCandidate& candidate, const std::vector<std::string>& content_words,
                                        std::size_t budget);

// The score rounded to three decimals, halves away from zero.
double round_score(double score);

}  // namespace vireth::knowledge
