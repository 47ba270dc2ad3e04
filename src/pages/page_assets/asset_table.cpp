// Lookup in the sorted asset table.
#include "pages/page_assets/asset_table.h"

#include <algorithm>

namespace vireth::page_assets {

std::optional<std::span<const unsigned char>> AssetTable::find(std::string_view key) const {
  const auto it = std::ranges::lower_bound(entries, key, {}, &AssetEntry::key);
  if (it == entries.end() || it->key != key) return std::nullopt;
  return it->compressed;
}

}  // namespace vireth::page_assets
