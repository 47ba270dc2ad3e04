// The record of one speech model known to the model manager (`ModelInfo`), where it comes from
// (`ModelSource`), the engines the pages name (`SpeechEngine`), their JSON and debug forms, and
// the record built for a catalogue model.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/catalog/catalog.h"

namespace vireth::model {

using catalog::EngineType;

// Url: a catalogue model downloaded into the models folder; Local: a file the user provided.
struct ModelSource {
  bool is_url = false;
  std::string url;
  std::optional<std::string> sha256;
  static ModelSource local() { return {}; }
  static ModelSource from_url(std::string url, std::optional<std::string> sha256) { return {true, std::move(url), std::move(sha256)}; }
  bool operator==(const ModelSource&) const = default;
};

enum class SpeechEngine { English, EnglishLight, ManyLanguages, ManyLanguagesExtended };
std::string_view speech_engine_name(SpeechEngine engine);
// The engine a registry id stands for (exact id), if any.
std::optional<SpeechEngine> speech_engine_for_id(std::string_view id);

struct ModelInfo {
  std::string id;
  std::string name;
  std::string description;
  std::string filename;
  ModelSource source;
  std::uint64_t size_mb = 0;
  std::uint64_t size_bytes = 0;
  bool is_downloaded = false;
  bool is_downloading = false;
  std::uint64_t partial_size = 0;
  bool is_directory = false;
  EngineType engine_type = EngineType::TranscribeCpp;
  float accuracy_score = 0;
  float speed_score = 0;
  bool supports_translation = false;
  bool is_recommended = false;
  std::vector<std::string> supported_languages;
  bool supports_language_selection = false;
  bool is_custom = false;
  bool supports_streaming = false;
  bool supports_language_detection = false;
  bool coming_soon = false;
  std::optional<SpeechEngine> engine;
  bool operator==(const ModelInfo&) const = default;
};

// Keys are the field names in declaration order; scores in their shortest decimal form.
nlohmann::ordered_json to_json(const ModelInfo& info);
// "ModelInfo { id: \"…\", …, engine: None }" with all 23 fields, for log lines.
std::string debug_form(const ModelInfo& info);

// "zh-Hans" and "zh-Hant" become "zh"; later repetitions are dropped.
std::vector<std::string> normalize_languages(const std::vector<std::string>& languages);

// The registry record of a catalogue entry (not downloaded).
ModelInfo catalog_record(const catalog::CatalogEntry& entry);

}  // namespace vireth::model
