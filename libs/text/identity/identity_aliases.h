// The second names under which other rule sets call the identity, dated and region rules. Each
// operation is built once, under its own name in its own header; the forms here only rename it
// or narrow what it returns.
#pragma once

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "text/about/help_topics.h"
#include "text/dated/dated_facts.h"
#include "text/identity/identity_gate.h"
#include "text/identity/identity_questions.h"
#include "text/identity/injected_lines.h"
#include "text/identity/self_description.h"
#include "text/shape/regional_words.h"

namespace vireth::text::identity {

// The generated text without unasked self-descriptions; `own_texts` is the context.
inline std::string scrub_identity_claims(std::string_view text, std::string_view request, std::string_view own_texts) {
  const std::string_view context[] = {own_texts};
  return strip_unasked_self_description(text, request, context);
}

inline std::optional<std::string> correct_maker_claims(std::string_view message) {
  return replace_other_maker_credit(message);
}

// Only the bracketed tags of the injected-line filter.
inline std::string strip_bracketed_instructions(std::string_view text) { return strip_instruction_tags(text).text; }

inline std::optional<dated::OfficeInRequest> office_mention(std::string_view request) {
  return dated::office_in_request(request);
}

inline bool mentions_wake_word(std::string_view text) { return about::is_product_name_mishearing(text); }

// A question about who made the assistant.
inline bool asks_who_made_you(std::string_view question) {
  const auto kinds = asks_about_identity(question);
  return std::find(kinds.begin(), kinds.end(), IdentityQuestionKind::Maker) != kinds.end();
}

inline std::optional<shape::UserRegion> region_of_conventions(const shape::RegionalConventions& conventions) {
  if (!conventions.country) return std::nullopt;
  return shape::region_of_country(*conventions.country);
}

}  // namespace vireth::text::identity
