// The strict JSON reading of the self-update's files.
#include "startup/auto_update/strict_json.h"

#include <set>
#include <string>
#include <vector>

namespace vireth::auto_update {

std::optional<wire::Json> parse_strict(std::string_view text) {
  std::vector<std::set<std::string>> keys;
  bool duplicate = false;
  auto watch = [&](int, wire::Json::parse_event_t event, wire::Json& parsed) {
    switch (event) {
      case wire::Json::parse_event_t::object_start: keys.emplace_back(); break;
      case wire::Json::parse_event_t::object_end: keys.pop_back(); break;
      case wire::Json::parse_event_t::key:
        if (!keys.empty() && !keys.back().insert(parsed.get<std::string>()).second) duplicate = true;
        break;
      default: break;
    }
    return true;
  };
  auto value = wire::Json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
  if (value.is_discarded() || duplicate) return std::nullopt;
  return value;
}

}  // namespace vireth::auto_update
