// Wording of an answer that speaks of the passages it was given ("according to the passage",
// "the text does not say"), recognised and removed; and the passage answer: one sentence of the
// best passage chosen for the question, made to stand alone and kept short.
//
// Thread rules: pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "knowledge/pack/ranking.h"

namespace vireth::knowledge {

bool refers_to_supplied_text(std::string_view text);
std::string strip_supplied_text_mentions(std::string_view answer);

std::string answer_from_passage(const std::vector<PackPassage>& passages, std::string_view question);
double score_passage_sentence(const std::vector<std::string>& question_words, const std::vector<std::string>& title_words,
                              std::string_view sentence);
// Whole sentences, else whole words and "…", within `limit` characters (white space collapsed).
std::string shorten_to_chars(std::string_view text, std::size_t limit);

}  // namespace vireth::knowledge
