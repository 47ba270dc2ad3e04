// The build tool's work: every file under the page bundle folder becomes one entry of the asset
// table (its key "/" + the path inside the folder with "/" separators, its bytes compressed as
// one Brotli stream), each script's digest is computed, and the whole is written as C++ source
// that defines `embedded_assets()` (asset_table.h). The pages are not rewritten.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::page_assets {

struct PackedFile {
  std::string key;
  std::string compressed;
};

struct PackedBundle {
  std::vector<PackedFile> files;            // sorted by key
  std::vector<std::string> script_digests;  // the ".js" files', in key order
};

// "'sha256-" + Base64 of the SHA-256 digest of `bytes` + "'" (53 characters).
std::string script_digest(std::string_view bytes);

// Reads and compresses every regular file below `folder`; fails with the path of a file that
// cannot be read, or when the folder does not exist.
std::expected<PackedBundle, std::string> pack_folder(const std::filesystem::path& folder);

// The C++ source of the table.
std::string generated_source(const PackedBundle& bundle);

}  // namespace vireth::page_assets
