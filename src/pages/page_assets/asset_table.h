// The pages compiled into the program: a read-only table from URL path ("/index.html",
// "/src/overlay/index.html") to the file's bytes compressed with Brotli, each file as its own
// stream, and beside it the digests of the script files in the form a content security policy
// names them ("'sha256-<Base64 of the SHA-256 digest>'"). The table is made by the build tool
// (pack.h) from the page bundle folder; it holds no other metadata.
//
// Thread rules: the table is constant data; every function may be called from any thread.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace vireth::page_assets {

struct AssetEntry {
  std::string_view key;                       // "/" then the path inside the bundle folder
  std::span<const unsigned char> compressed;  // one Brotli stream
};

struct AssetTable {
  std::span<const AssetEntry> entries;              // sorted by key, keys unique
  std::span<const std::string_view> script_digests;  // one per script file, in key order
  std::span<const std::string_view> inline_script_digests;  // none: the pages have no inline script

  // The compressed bytes stored under exactly `key`; nothing for no such key.
  std::optional<std::span<const unsigned char>> find(std::string_view key) const;
};

// The table of the page bundle this program was built with (generated source).
const AssetTable& embedded_assets();

}  // namespace vireth::page_assets
