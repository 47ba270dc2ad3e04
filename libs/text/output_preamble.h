// Freeing a model's rewrite of its wrappers: a code fence, an opening line such as "Sure! Here's
// the rewritten text:", and quotation marks around the whole result.
#pragma once

#include <string>
#include <string_view>

namespace vireth::text {

// The reply without its wrappers and without white space at either end; at most four passes,
// each removing one opener and one pair of wrapping quotes. Never fails; a blank reply gives "".
std::string strip_output_preamble(std::string_view reply);

}  // namespace vireth::text
