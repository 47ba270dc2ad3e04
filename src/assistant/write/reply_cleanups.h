// What the writer does to a reply before it goes out: the greeting line addressed to the sender,
// and the sentences dropped that promise something or answer a question of the sender's that the
// user's spoken request left open. Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/write/app_kind.h"
#include "text/reply_context.h"

namespace vireth::command::write {

// "Hi {first name}," or "Hi," without a name.
std::string reply_greeting_line(const std::optional<std::string>& sender_first_name);

// The body without a first "subject:" line (and the blank lines after it), whose first non-blank
// line, when it is a greeting of at most 60 characters, becomes `greeting`; otherwise `greeting`
// and a blank line go on top.
std::string put_reply_greeting(std::string_view body, std::string_view greeting);

struct ReplyTrim {
  std::string text;
  std::size_t dropped = 0;  // sentences
  bool no_body = false;     // no line but greeting and sign-off lines keeps more than two words
};

// The body without the sentences that hold a promise phrase the request does not hold, or two
// content words outside the request that one of the open questions holds. With no body left, the
// text is the body as given and `no_body` is set.
ReplyTrim drop_unasked_sentences(std::string_view body, std::string_view request,
                                 const std::vector<std::string>& open_questions);

struct TidiedReply {
  std::string text;
  bool no_body = false;
};

// Both clean-ups of a reply (the greeting for Email or a body that reads as an e-mail), logged.
TidiedReply tidy_reply(std::string_view body, std::string_view request, const std::optional<text::ReplyContext>& context,
                       AppKind target);

}  // namespace vireth::command::write
