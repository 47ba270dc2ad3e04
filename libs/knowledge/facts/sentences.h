// The answer sentences of the facts engine: one short sentence about one property of one subject
// in English, French, Spanish, Portuguese or German, with the wording helpers they share (labels,
// capitals, value lists, place names, populations in words) and the office helpers (one head or
// two, office titles) that the office-holder answers reuse.
//
// Thread rules: plain calls on the caller's thread through the caller's own `FactsDb`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "knowledge/facts/facts_db.h"

namespace vireth::knowledge {

struct FactSentence {
  std::string text;
  std::vector<std::string> values;  // the values stated, in table order
  std::string property;             // "head_of_state,head_of_government" for both heads
  friend bool operator==(const FactSentence&, const FactSentence&) = default;
};

// The sentence for the subject's property in the language ("en", "fr", "es", "pt", "de"), or
// nothing when the facts or the language have none.
std::optional<FactSentence> render_fact_sentence(FactsDb& db, const FactSubject& subject, std::string_view property,
                                                 std::string_view lang);

std::string english_label(const FactSubject& subject);
std::optional<std::string> label_in(FactsDb& db, std::string_view subject_id, std::string_view lang);
std::string capitalize_first(std::string_view text);
// "a", "a and b", "a, b and c" with the language's word for and.
std::string join_values(const std::vector<std::string>& values, std::string_view lang);
std::vector<FactRow> narrow_rows(std::string_view property, std::vector<FactRow> rows);
std::optional<std::string> place_names(FactsDb& db, const std::vector<FactRow>& rows, std::string_view lang);
std::vector<std::string> currency_phrases(const std::vector<std::string>& values);
std::string population_words(std::uint64_t n, std::string_view lang);
std::string group_digits(std::uint64_t n, std::string_view separator);
std::string fill_holder(std::string_view tmpl, std::string_view holders);

// Office helpers. An office property's rows count only when every one of them is verified.
bool is_office_property(std::string_view property);
std::vector<FactRow> verified_rows(FactsDb& db, std::string_view subject_id, std::string_view property);
bool same_person(std::string_view a, std::string_view b);
bool same_head(FactsDb& db, std::string_view subject_id);
std::string head_property(FactsDb& db, std::string_view subject_id);
std::optional<std::string> office_title(FactsDb& db, const FactSubject& subject, std::string_view title_property);
std::optional<std::string> short_office_title(FactsDb& db, const FactSubject& subject, std::string_view title_property);

}  // namespace vireth::knowledge
