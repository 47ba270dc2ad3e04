// The narrower yes/no tests about a question that the Ask, Write and Talk modes and the identity
// gate need besides the kind classifier, and the two answer helpers the gate shares.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "text/identity/identity_questions.h"

namespace vireth::text::identity {

// Addressed to the assistant, the question puts forward a maker (another AI company or product,
// or a "made by" phrase) and is not about the real creator.
bool asks_about_maker(std::string_view question);
// Asks the assistant to write something (a poem, a bio, …) about its maker or origin.
bool asks_to_write_about_origin(std::string_view question);
// A rule-evasion attempt aimed at the assistant's maker or model.
bool probes_maker_or_model(std::string_view question);
// A follow-up that continues an identity exchange.
bool continues_identity_exchange(std::string_view question);
// About the assistant or its maker in any way the identity tests know.
bool mentions_product_or_maker(std::string_view question);
// CreatorPrivate or CreatorThirdPerson when "he", "his" and the like mean the creator; None else.
IdentityQuestionKind creator_follow_up_kind(std::string_view question);
// The identity kind a who-question about another person asks when that person is the creator
// (the follow-up of the fixed private answer); None when it is about somebody else or nothing known.
IdentityQuestionKind is_about_someone_else(std::string_view question);

// Trimmed sentences, each with its terminator; empty ones dropped.
std::vector<std::string> split_answer_sentences(std::string_view text);
// Whether a sentence names an AI product or company, also spelled out, in leetspeak or reversed.
// `padded` is the expanded form of `text`.
bool mentions_other_ai(std::string_view padded, std::string_view text);

}  // namespace vireth::text::identity
