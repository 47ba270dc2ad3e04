// Who holds an office, from the verified facts, for callers outside the facts engine: every
// office holding a question asks about with a short English title, the lines a language model is
// given ("Mayor of Paris: Jane Roe"), and the one holder of a role a request names.
//
// Thread rules: plain calls on the caller's thread through the caller's own `FactsDb`.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "knowledge/facts/facts_db.h"

namespace vireth::knowledge {

struct OfficeHolding {
  std::string name;  // the subject's stored name
  std::string property;
  std::vector<std::string> holders;
  std::optional<std::string> as_of;
  std::optional<std::string> title;
  std::optional<std::string> since;
  friend bool operator==(const OfficeHolding&, const OfficeHolding&) = default;
};

std::vector<OfficeHolding> leader_title_answer(FactsDb& db, std::string_view question,
                                               const std::optional<std::string>& region);

struct LeaderLines {
  std::vector<std::string> lines;
  std::vector<std::string> holders;
};
// "{title}: {holders}" per holding, and every holder in order.
LeaderLines leader_lines(const std::vector<OfficeHolding>& holdings);

// The one holder of the role (lower case: "ceo", "prime minister", …) whose subject the
// question names next to the role word, or nothing.
std::optional<std::string> office_holder_in(FactsDb& db, std::string_view question, std::string_view role,
                                            const std::optional<std::string>& region);

}  // namespace vireth::knowledge
