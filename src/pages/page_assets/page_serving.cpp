// Page requests answered from the asset table.
#include "pages/page_assets/page_serving.h"

#include <array>

#include <brotli/decode.h>

#include "core/logging/log.h"

namespace vireth::page_assets {
namespace {

constexpr std::string_view kLogTarget = "vireth_app_lib::page_assets";
constexpr std::string_view kIndex = "/index.html";

std::string_view extension_of(std::string_view name) {
  const auto slash = name.rfind('/');
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return name.substr(dot + 1);
}

}  // namespace

std::string_view content_type_of(std::string_view name, std::string_view bytes) {
  struct Magic {
    std::string_view prefix;
    std::string_view type;
  };
  static constexpr std::array<Magic, 6> kMagic = {{
      {"\x89PNG\r\n\x1a\n", "image/png"},
      {"\xFF\xD8\xFF", "image/jpeg"},
      {"GIF87a", "image/gif"},
      {"GIF89a", "image/gif"},
      {"wOFF", "application/font-woff"},
      {"wOF2", "application/font-woff"},
  }};
  for (const auto& m : kMagic) {
    if (bytes.starts_with(m.prefix)) return m.type;
  }
  const auto extension = extension_of(name);
  if (extension == "html") return "text/html";
  if (extension == "js") return "text/javascript";
  if (extension == "css") return "text/css";
  return "application/octet-stream";
}

std::expected<std::string, std::string> decompress(std::span<const unsigned char> compressed) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::unexpected(std::string("out of memory"));
  std::string out;
  std::size_t available_in = compressed.size();
  const std::uint8_t* next_in = compressed.data();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::array<std::uint8_t, 64 * 1024> buffer;
    std::size_t available_out = buffer.size();
    std::uint8_t* next_out = buffer.data();
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
  }
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) {
    return std::unexpected(std::string("the asset is not one whole Brotli stream"));
  }
  return out;
}

std::expected<PageResponse, std::string> serve_page(const AssetTable& table, std::string_view path) {
  std::string asked(path);
  while (asked.size() > 1 && asked.back() == '/') asked.pop_back();
  if (asked.empty() || asked == "/") asked = kIndex;
  if (!asked.starts_with('/')) asked.insert(asked.begin(), '/');
  const std::array<std::string, 4> candidates = {asked, asked + ".html", asked + "/index.html", std::string(kIndex)};
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const auto found = table.find(candidates[i]);
    if (!found) {
      if (i + 1 < candidates.size()) VIRETH_DEBUG(kLogTarget, "Asset {} not found, trying {}", candidates[i], candidates[i + 1]);
      continue;
    }
    auto body = decompress(*found);
    if (!body) return std::unexpected(candidates[i] + ": " + body.error());
    PageResponse response;
    response.key = candidates[i];
    response.content_type = content_type_of(response.key, *body);
    response.body = std::move(*body);
    return response;
  }
  VIRETH_DEBUG(kLogTarget, "Asset {} not found", path);
  return std::unexpected("asset not found: " + std::string(path));
}

}  // namespace vireth::page_assets
