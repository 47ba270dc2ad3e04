// The local model server's model store (see the header).
#include "models/ai_server/model_store.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "models/model_download_manager/editor_store.h"
#include "models/model_download_manager/sha256.h"

namespace vireth::ai_server {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kMaxManifestBytes = 1 << 20;
constexpr std::size_t kHashBlock = 1 << 20;

bool valid_part(std::string_view part) {
  if (part.empty() || part.size() > 128 || part.front() == '.') return false;
  return std::all_of(part.begin(), part.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  });
}

std::expected<std::string, std::string> read_manifest(const fs::path& file) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec) return std::unexpected(ec.message());
  if (size > kMaxManifestBytes) return std::unexpected(std::string("the manifest is larger than 1 MiB"));
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in) return std::unexpected(std::string("the manifest cannot be read"));
  return text.str();
}

std::expected<StoredModel, StoreError> weights_of(const fs::path& root, const fs::path& manifest,
                                                 const std::string& display) {
  using Kind = StoreError::Kind;
  const auto damaged = [&](const std::string& why) {
    return std::unexpected(StoreError{Kind::Damaged, "the manifest of model '" + display + "' " + why});
  };
  auto text = read_manifest(manifest);
  if (!text) return damaged("cannot be read: " + text.error());
  const auto json = nlohmann::json::parse(*text, nullptr, false);
  if (!json.is_object() || !json.contains("layers") || !json["layers"].is_array()) return damaged("is not a manifest");
  for (const auto& layer : json["layers"]) {
    if (!layer.is_object() || text_member(layer, "mediaType") != kModelMediaType) continue;
    const std::string digest = text_member(layer, "digest");
    if (!digest.starts_with("sha256:") || digest.size() != 71 ||
        !std::all_of(digest.begin() + 7, digest.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
      return damaged("has a weights layer without a SHA-256 digest");
    if (!layer.contains("size") || !layer["size"].is_number_unsigned()) return damaged("has a weights layer without a size");
    StoredModel m;
    m.name = display;
    m.digest = digest.substr(7);
    m.size = layer["size"].get<std::uint64_t>();
    m.blob = root / "blobs" / ("sha256-" + m.digest);
    return m;
  }
  return damaged("names no weights layer");
}

}  // namespace

std::string text_member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::string ModelName::display() const {
  if (host == model_download::kRegistryHost && space == "library") return name + ":" + tag;
  return host + "/" + space + "/" + name + ":" + tag;
}

std::expected<ModelName, std::string> parse_model_name(std::string_view text) {
  ModelName out{std::string(model_download::kRegistryHost), "library", "", "latest"};
  std::string_view path = text;
  if (const auto colon = text.rfind(':'); colon != std::string_view::npos && text.find('/', colon) == std::string_view::npos) {
    out.tag = std::string(text.substr(colon + 1));
    path = text.substr(0, colon);
  }
  std::vector<std::string> parts;
  for (std::size_t at = 0;;) {
    const auto slash = path.find('/', at);
    parts.emplace_back(path.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at));
    if (slash == std::string_view::npos) break;
    at = slash + 1;
  }
  if (parts.size() > 3) return std::unexpected("'" + std::string(text) + "' is not a model name");
  out.name = parts.back();
  if (parts.size() >= 2) out.space = parts[parts.size() - 2];
  if (parts.size() == 3) out.host = parts[0];
  for (const auto* part : {&out.host, &out.space, &out.name, &out.tag})
    if (!valid_part(*part)) return std::unexpected("'" + std::string(text) + "' is not a model name");
  return out;
}

std::expected<StoredModel, StoreError> find_model(const fs::path& root, std::string_view name) {
  auto parsed = parse_model_name(name);
  if (!parsed) return std::unexpected(StoreError{StoreError::Kind::BadName, parsed.error()});
  const fs::path manifest = root / "manifests" / parsed->host / parsed->space / parsed->name / parsed->tag;
  std::error_code ec;
  if (!fs::is_regular_file(manifest, ec))
    return std::unexpected(StoreError{StoreError::Kind::NotFound, "model '" + std::string(name) + "' not found"});
  return weights_of(root, manifest, parsed->display());
}

std::expected<void, StoreError> verify_weights(const StoredModel& model) {
  const auto damaged = [&](const std::string& why) {
    return std::unexpected(StoreError{StoreError::Kind::Damaged, "the weights of model '" + model.name + "' " + why});
  };
  std::error_code ec;
  const auto size = fs::file_size(model.blob, ec);
  if (ec) return damaged("are missing from the store");
  if (size != model.size)
    return damaged("are damaged: the blob holds " + std::to_string(size) + " bytes, the manifest says " +
                   std::to_string(model.size));
  auto digest = model_download::sha256_of_file(model.blob, kHashBlock);
  if (!digest) return damaged("cannot be read: " + digest.error());
  if (*digest != model.digest) return damaged("are damaged: the blob's SHA-256 is not the manifest's");
  return {};
}

std::vector<StoredModel> list_models(const fs::path& root) {
  std::vector<StoredModel> out;
  std::error_code ec;
  const fs::path manifests = root / "manifests";
  for (auto it = fs::recursive_directory_iterator(manifests, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it.depth() != 3 || !it->is_regular_file(ec)) continue;
    const fs::path rel = it->path().lexically_relative(manifests);
    std::vector<std::string> parts(rel.begin(), rel.end());
    if (parts.size() != 4) continue;
    const ModelName name{parts[0], parts[1], parts[2], parts[3]};
    if (!parse_model_name(name.display())) continue;
    if (auto model = weights_of(root, it->path(), name.display())) {
      out.push_back(std::move(*model));
    } else {
      std::printf("the model list leaves out '%s': %s\n", name.display().c_str(), model.error().message.c_str());
      std::fflush(stdout);
    }
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return out;
}

}  // namespace vireth::ai_server
