// Ready answers among the assistant's own fixed texts: a poem, toast or wish picked by the
// occasion the request names, a blessing, a reply to small talk, a gentle word of support, and
// the request-filled slogans, names and cannot-do texts. Pure; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/shape/ask_task.h"

namespace vireth::text::shape {

enum class Occasion : std::uint8_t {
  birthday = 0, wedding = 1, sympathy = 2, graduation = 3, new_job = 4, get_well = 5, new_year = 6,
  new_baby = 7, anniversary = 8, farewell = 9, exam = 10, none = 11,
};

// The occasion a folded request (as `fold_hyphens_for_match` gives it) names; loss is tested first.
Occasion occasion_index(std::string_view folded);

// The fixed text for the kind and the request; none when the kind has none or the request gives
// it nothing to fill in.
std::optional<std::string> occasion_template(AskTask kind, std::string_view request);

}  // namespace vireth::text::shape
