// The established answers: questions people often get wrong (popular beliefs, myths), each with
// the answer reputable sources give. The table's row format and parser, and the matching of a
// question against the rows by required keywords, excluding phrases and shared content words.
// Pure functions; a parsed table is read-only and safe to share between threads.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/humour/joke_replies.h"

namespace vireth::text::established {

// A set of content words, as `content_words` gives them.
using ContentWords = humour::JokeWordSet;

struct EstablishedAnswer {
  std::string id;
  std::string domain;
  std::vector<std::vector<std::string>> keyword_groups;  // folded, trimmed; each group must be mentioned
  std::vector<std::string> exclude_phrases;             // folded, trimmed
  std::string question;
  std::string answer;
  std::vector<std::string> sources;
  std::string checked;
  std::vector<std::string> variants;  // other phrasings of the question
  std::vector<std::vector<std::string>> must_include;
  std::vector<std::string> must_not;
  std::string risk;
  std::vector<std::string> region;  // upper-case codes; empty: every region
  std::string review;
  std::vector<ContentWords> phrasing_words;  // the question's, then each variant's
  ContentWords topic_words;
};

struct AnswerCandidate {
  std::reference_wrapper<const EstablishedAnswer> row;
  bool weak = false;  // matched only through the row's topic words
};

// The content words of a text: folded, stop words dropped, apostrophes trimmed, crudely stemmed
// ("charging" and "charges" give "charg", "phones" gives "phon").
ContentWords content_words(std::string_view text);
// The largest share of the question's content words that one phrasing holds (0 to 1).
float phrasing_similarity(std::span<const ContentWords> phrasing_words, std::string_view question);

std::vector<AnswerCandidate> rank_established_answers(std::span<const EstablishedAnswer> rows,
                                                      std::string_view question,
                                                      const std::optional<std::string>& region);
// The one row that clearly answers the question, or none.
const EstablishedAnswer* best_established_answer(std::span<const EstablishedAnswer> rows, std::string_view question,
                                                 const std::optional<std::string>& region);

// The rows of the tab-separated table text, in file order; columns are found by the names of the
// last header line ("id\t…"), by default id, category, domain, match, question, answer, sources,
// checked. Lines that break a rule are skipped.
std::vector<EstablishedAnswer> parse_established_answers(std::string_view text);

// The two halves of a "match" value ("sugar|sweets + hyperactive + -diabetes"): the excluded
// phrases and the keyword groups.
std::vector<std::string> exclude_phrase_items(std::string_view match);
std::vector<std::vector<std::string>> keyword_group_items(std::string_view match);
// The trimmed, non-empty pieces of a " || " list.
std::vector<std::string> double_bar_items(std::string_view value);
// The groups of a "must_include" value: " || " items of "|" alternatives, lower-cased.
std::vector<std::vector<std::string>> alternative_groups(std::string_view value);
// Split at "|", each piece folded and trimmed, empty pieces dropped.
std::vector<std::string> folded_bar_pieces(std::string_view value);

}  // namespace vireth::text::established
