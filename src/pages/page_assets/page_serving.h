// Serving a page request from the asset table: the path is looked up with the fallbacks the
// windows rely on ("/" is "/index.html", "/src/overlay" is "/src/overlay/index.html", any other
// unknown path is the main page), the entry decompressed and its content type derived from the
// content (PNG images, WOFF and WOFF2 fonts) or else from the extension.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "pages/page_assets/asset_table.h"

namespace vireth::page_assets {

struct PageResponse {
  std::string key;           // the entry that answered
  std::string content_type;  // "text/html", "application/font-woff", ...
  std::string body;          // the file's bytes
};

// `path` is the URL path without query ("/", "/assets/index-7c1d0e42.js"). Fails when no
// candidate is in the table, or when the entry does not decompress.
std::expected<PageResponse, std::string> serve_page(const AssetTable& table, std::string_view path);

// The content type of a served file: "image/png", "image/jpeg", "image/gif" and
// "application/font-woff" (WOFF and WOFF2) by content; "text/html", "text/javascript", "text/css"
// by the extension of `name`; "application/octet-stream" otherwise.
std::string_view content_type_of(std::string_view name, std::string_view bytes);

// One Brotli stream decompressed.
std::expected<std::string, std::string> decompress(std::span<const unsigned char> compressed);

}  // namespace vireth::page_assets
