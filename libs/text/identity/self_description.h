// Sentences a model adds about itself that nobody asked for ("I am Vireth, created by …"), taken
// out of generated text unless the request or its context is about the assistant.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace vireth::text::identity {

// Whether the request is about the assistant or its maker in any way the identity tests know.
bool request_is_about_assistant(std::string_view request);

// `context`: one or two texts of the same exchange, only read for names.
std::string strip_unasked_self_description(std::string_view text, std::string_view request,
                                           std::span<const std::string_view> context);

// The sentence presents the assistant by name or states who made it. `first_name_in_context`:
// the context names the creator, so a first-person maker phrase with that name is no claim.
bool claims_identity(bool first_name_in_context, std::string_view sentence);

}  // namespace vireth::text::identity
