// The facts engine: a question parsed into its words (subject windows, property phrases, kind,
// cue, lead-in and filler words, whether it asks at all and in which language), the spelling
// correction of unexplained words against the facts vocabulary, the choice of one subject and
// one property, and the answer sentence.
//
// Thread rules: plain calls on the caller's thread through the caller's own `FactsDb`.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "knowledge/facts/facts_db.h"

namespace vireth::knowledge {

struct FactToken {
  std::string text;  // norm_key form, never empty, no blank
  bool all_caps = false;
  friend bool operator==(const FactToken&, const FactToken&) = default;
};

struct SubjectCandidate {
  std::vector<FactSubject> subjects;
  std::size_t start = 0;
  std::size_t end = 0;  // one past the last token
};

struct PropertyHit {
  std::string property;
  std::string lang;
  std::size_t start = 0;
  std::size_t end = 0;
};

struct FactQuestion {
  std::vector<FactToken> tokens;
  std::vector<SubjectCandidate> candidates;
  std::vector<PropertyHit> property_hits;
  std::vector<bool> used;
  std::vector<bool> filler;
  std::string lang = "en";
  std::optional<std::string> kind_hint;
  bool is_question = false;
};

std::vector<FactToken> tokenize_fact_question(std::string_view question);
FactQuestion classify_fact_question(FactsDb& db, const std::vector<FactToken>& tokens, std::string_view question);

// The classification after correcting unexplained words against the vocabulary.
FactQuestion parse_question(FactsDb& db, std::string_view question);

struct FactQuery {
  FactSubject subject;
  std::string property;
};

// A property name, nothing, or "ambiguous".
std::optional<std::string> default_property(std::string_view kind, const std::set<std::string>& asked);
std::optional<FactSubject> country_from_code(FactsDb& db, const std::optional<std::string>& code);
std::optional<std::string> country_of(FactsDb& db, const FactSubject& subject);
std::optional<FactQuery> resolve_fact_query(FactsDb& db, const FactQuestion& question,
                                            const std::optional<std::string>& region, bool needs_determiner);

// The answer sentence for a question, or nothing.
std::optional<std::string> facts_engine_answer(FactsDb& db, std::string_view question,
                                               const std::optional<std::string>& region);

// The answer with its freshness line ("\n\nUpdated 5 March 2025."), or nothing.
std::optional<std::string> facts_answer_text(FactsDb& db, std::string_view question,
                                             const std::optional<std::string>& region);

}  // namespace vireth::knowledge
