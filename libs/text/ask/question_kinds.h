// The tests that sort a question put to the assistant: its topic (which picks the expert persona
// of the prompt), whether it asks for steps, whether the professional-advice note applies,
// whether it touches rules that differ by country, and whether it asks what a name means or
// about words of one of a few African languages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vireth::text::ask {

// Fixed values: callers test ranges (0 to 3 take the professional-advice note) and index the
// persona table by them.
enum class AskTopic : std::uint8_t {
  health = 0, law = 1, money = 2, tax = 3, business = 4, marketing = 5, programming = 6, maths = 7,
  science = 8, history = 9, geography = 10, travel = 11, cooking = 12, study = 13, career = 14,
  relationships = 15, parenting = 16, fitness = 17, tech = 18, language = 19, culture = 20,
  general = 21,  // no topic matched
};
std::string_view ask_topic_name(AskTopic topic);

enum class NameMeaningKind : std::uint8_t { name_meaning, language_question, none };

struct NameMeaningQuery {
  NameMeaningKind kind = NameMeaningKind::none;
  std::optional<std::string_view> language;  // "Yoruba", "Igbo", "Hausa", "Zulu" or "Twi"; always set for a
                                             // language question
};

AskTopic is_listed_question(std::string_view question);

// Whether the answer should be a numbered list of steps or ideas.
bool wants_steps(std::string_view question);

// Whether the professional-advice note applies to a question of this topic.
bool needs_advice_note(AskTopic topic, std::string_view question);

// The fixed prompt note for a question on rules that differ by country, or on what a name means.
std::optional<std::string_view> is_travel_rules_question(std::string_view question);

NameMeaningQuery is_name_meaning_question(std::string_view question);

// The fixed answer to a name-meaning query or a language question (its kind is not none).
std::string name_meaning_note(const NameMeaningQuery& query);

}  // namespace vireth::text::ask
