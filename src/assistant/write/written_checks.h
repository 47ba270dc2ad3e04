// The checks on a shaped written text against what the user said: numbers the text dropped,
// details it invented, placeholders left for the user, and an e-mail with nothing between its
// greeting and sign-off. Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assistant/write/app_kind.h"
#include "assistant/command/write_checks.h"

namespace vireth::command::write {

struct WriteProblems {
  std::vector<std::string> lost;      // digit runs first, then the lost request words
  std::vector<std::string> invented;  // empty for code
  std::size_t placeholders = 0;
  bool email_without_body = false;
  bool operator==(const WriteProblems&) const = default;
};

// lost + invented + placeholders, and 5 for an e-mail without a body.
std::size_t problem_count(const WriteProblems& problems);

std::string strip_placeholders(std::string_view text);
// Each digit run with the lower-cased text after it to the end of the text.
std::vector<std::pair<std::string, std::string>> digit_runs_with_context(std::string_view text);

WriteProblems check_written_text(std::string_view request, std::string_view context, std::string_view written,
                                 AppKind kind);

}  // namespace vireth::command::write
