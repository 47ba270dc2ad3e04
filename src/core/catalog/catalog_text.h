// The shipped catalogue document, embedded at build time from catalog.json.
#pragma once

#include <string_view>

namespace vireth::catalog {
extern const std::string_view kCatalogJson;
}
