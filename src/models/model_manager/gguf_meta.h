// The little a custom GGUF model file says about itself, read from the head of the file only:
// its name, languages and three capability flags.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vireth::model {

struct GgufModelMeta {
  std::optional<std::string> name;                    // "general.name"
  std::optional<std::vector<std::string>> languages;  // "general.languages"
  std::optional<bool> streaming;                      // "stt.capability.streaming"
  std::optional<bool> translate;                      // "stt.capability.translate"
  std::optional<bool> lang_detect;                    // "stt.capability.lang_detect"
  bool operator==(const GgufModelMeta&) const = default;
};

// Every member absent when the file cannot be read as GGUF within the first 16 MiB.
GgufModelMeta read_gguf_model_meta(const std::filesystem::path& path);

}  // namespace vireth::model
