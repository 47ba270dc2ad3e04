// The model store the local model server reads (the layout the AI editor's download writes):
// one manifest per model under manifests/<host>/<namespace>/<name>/<tag>, naming its layers by
// digest, and the layers as blobs/sha256-<hex>. A model's weights are the layer of the model
// media type, a GGUF file.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace vireth::ai_server {

// The member `key` of `object` when the object has it as a text; else empty (the stored files
// and the requests are outside input: a member of another type is no text, never a fault).
std::string text_member(const nlohmann::json& object, const char* key);

inline constexpr std::string_view kModelMediaType = "application/vnd.ollama.image.model";

// A model's name split into its parts: "name", "name:tag", "namespace/name:tag" or
// "host/namespace/name:tag"; the registry host, "library" and "latest" fill what is left out.
struct ModelName {
  std::string host, space, name, tag;
  // The short form for the model list: "name:tag" for the registry's library, else all four parts.
  std::string display() const;
};

// The parts of `text`, or why it is not a model name (each part of letters, digits, ".", "_"
// and "-", not beginning with "."; nothing that can leave the store's folders).
std::expected<ModelName, std::string> parse_model_name(std::string_view text);

struct StoredModel {
  std::string name;           // the display form
  std::filesystem::path blob; // the weights
  std::string digest;         // 64 hexadecimal digits
  std::uint64_t size = 0;     // as the manifest gives it
};

struct StoreError {
  enum class Kind { BadName, NotFound, Damaged };
  Kind kind;
  std::string message;
};

// The weights of the model `name` in the store at `root`; the manifest is read, the blob only
// looked at (see verify_weights).
std::expected<StoredModel, StoreError> find_model(const std::filesystem::path& root, std::string_view name);

// Whether the blob is whole: its size and SHA-256 those of the manifest; the error says which not.
std::expected<void, StoreError> verify_weights(const StoredModel& model);

// Every model whose manifest names a weights layer, in name order; a manifest that cannot be
// read is left out with a line in the server's output.
std::vector<StoredModel> list_models(const std::filesystem::path& root);

}  // namespace vireth::ai_server
