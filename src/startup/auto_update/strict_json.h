// The self-update's files are read strictly: one JSON value, then only white space, and no key
// given twice in one object.
#pragma once

#include <optional>
#include <string_view>

#include "core/json_wire/wire.h"

namespace vireth::auto_update {

std::optional<wire::Json> parse_strict(std::string_view text);

}  // namespace vireth::auto_update
