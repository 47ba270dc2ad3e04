// What an Ask question asks for before it is answered: reply options (with how many), the
// meaning of a term (with the term), or an ordinary question with its topic. Pure; safe from any
// thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "text/ask/question_kinds.h"

namespace vireth::text::ask {

struct ReplyOptionsAsk {
  std::size_t count = 3;  // 2 or 3
  friend bool operator==(const ReplyOptionsAsk&, const ReplyOptionsAsk&) = default;
};
struct TermAsk {
  std::string term;
  friend bool operator==(const TermAsk&, const TermAsk&) = default;
};
using AskRequest = std::variant<ReplyOptionsAsk, TermAsk, AskTopic>;

// The term a definition question asks about ("what does serendipity mean?" → "serendipity"),
// after polite openings; none when the question is no definition question or the term is no
// usable term.
std::optional<std::string> strip_request_opening(std::string_view question);

AskRequest is_reply_options_request(std::string_view question);

}  // namespace vireth::text::ask
