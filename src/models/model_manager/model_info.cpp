// ModelInfo's forms, language normalisation and catalogue records.
#include "models/model_manager/model_info.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/json_wire/wire.h"

namespace vireth::model {
namespace {

struct EngineId {
  SpeechEngine engine;
  std::string_view name;
  std::string_view id;
};
constexpr EngineId kEngines[] = {
    {SpeechEngine::English, "english", "vireth/parakeet-unified-en-0.6b/parakeet-unified-en-0.6b-Q8_0.gguf"},
    {SpeechEngine::EnglishLight, "english_light", "vireth/parakeet-tdt_ctc-110m/parakeet-tdt_ctc-110m-Q8_0.gguf"},
    {SpeechEngine::ManyLanguages, "many_languages",
     "vireth/nemotron-3.5-asr-streaming-0.6b/nemotron-3.5-asr-streaming-0.6b-Q8_0.gguf"},
    {SpeechEngine::ManyLanguagesExtended, "many_languages_extended",
     "vireth/whisper-large-v3-turbo/whisper-large-v3-turbo-Q8_0.gguf"},
};

std::string dq(std::string_view s) { return wire::debug_quoted(s); }
std::string flag(bool b) { return b ? "true" : "false"; }
std::string optional_quoted(const std::optional<std::string>& s) { return s ? "Some(" + dq(*s) + ")" : "None"; }

std::string source_debug(const ModelSource& s) {
  if (!s.is_url) return "Local";
  return "Url { url: " + dq(s.url) + ", sha256: " + optional_quoted(s.sha256) + " }";
}

std::string engine_debug(const std::optional<SpeechEngine>& e) {
  if (!e) return "None";
  static constexpr std::string_view names[] = {"English", "EnglishLight", "ManyLanguages", "ManyLanguagesExtended"};
  return fmt::format("Some({})", names[static_cast<int>(*e)]);
}

}  // namespace

std::string_view speech_engine_name(SpeechEngine engine) { return kEngines[static_cast<int>(engine)].name; }

std::optional<SpeechEngine> speech_engine_for_id(std::string_view id) {
  for (const auto& e : kEngines) {
    if (e.id == id) return e.engine;
  }
  return std::nullopt;
}

nlohmann::ordered_json to_json(const ModelInfo& m) {
  using J = nlohmann::ordered_json;
  J j;
  j["id"] = m.id;
  j["name"] = m.name;
  j["description"] = m.description;
  j["filename"] = m.filename;
  if (m.source.is_url) {
    J url;
    url["url"] = m.source.url;
    url["sha256"] = m.source.sha256 ? J(*m.source.sha256) : J(nullptr);
    j["source"] = J{{"Url", url}};
  } else {
    j["source"] = "Local";
  }
  j["size_mb"] = m.size_mb;
  j["size_bytes"] = m.size_bytes;
  j["is_downloaded"] = m.is_downloaded;
  j["is_downloading"] = m.is_downloading;
  j["partial_size"] = m.partial_size;
  j["is_directory"] = m.is_directory;
  j["engine_type"] = catalog::engine_type_name(m.engine_type);
  j["accuracy_score"] = wire::write_value(m.accuracy_score, wire::FloatForm::page);
  j["speed_score"] = wire::write_value(m.speed_score, wire::FloatForm::page);
  j["supports_translation"] = m.supports_translation;
  j["is_recommended"] = m.is_recommended;
  j["supported_languages"] = m.supported_languages;
  j["supports_language_selection"] = m.supports_language_selection;
  j["is_custom"] = m.is_custom;
  j["supports_streaming"] = m.supports_streaming;
  j["supports_language_detection"] = m.supports_language_detection;
  j["coming_soon"] = m.coming_soon;
  j["engine"] = m.engine ? J(speech_engine_name(*m.engine)) : J(nullptr);
  return j;
}

std::string debug_form(const ModelInfo& m) {
  std::string languages = "[";
  for (std::size_t i = 0; i < m.supported_languages.size(); ++i) {
    languages += (i ? ", " : "") + dq(m.supported_languages[i]);
  }
  languages += "]";
  return fmt::format(
      "ModelInfo {{ id: {}, name: {}, description: {}, filename: {}, source: {}, size_mb: {}, size_bytes: {}, "
      "is_downloaded: {}, is_downloading: {}, partial_size: {}, is_directory: {}, engine_type: {}, "
      "accuracy_score: {}, speed_score: {}, supports_translation: {}, is_recommended: {}, supported_languages: {}, "
      "supports_language_selection: {}, is_custom: {}, supports_streaming: {}, supports_language_detection: {}, "
      "coming_soon: {}, engine: {} }}",
      dq(m.id), dq(m.name), dq(m.description), dq(m.filename), source_debug(m.source), m.size_mb,
      m.size_bytes, flag(m.is_downloaded), flag(m.is_downloading), m.partial_size, flag(m.is_directory),
      catalog::engine_type_name(m.engine_type), m.accuracy_score, m.speed_score, flag(m.supports_translation),
      flag(m.is_recommended), languages, flag(m.supports_language_selection), flag(m.is_custom),
      flag(m.supports_streaming), flag(m.supports_language_detection), flag(m.coming_soon), engine_debug(m.engine));
}

std::vector<std::string> normalize_languages(const std::vector<std::string>& languages) {
  std::vector<std::string> out;
  for (const auto& l : languages) {
    const std::string code = (l == "zh-Hans" || l == "zh-Hant") ? std::string("zh") : l;
    if (std::find(out.begin(), out.end(), code) == out.end()) out.push_back(code);
  }
  return out;
}

ModelInfo catalog_record(const catalog::CatalogEntry& e) {
  const catalog::QuantFile* file = catalog::select_catalog_file(e);
  ModelInfo m;
  m.id = e.id;
  m.name = e.name;
  m.description = e.description;
  m.filename = file ? file->filename : std::string();
  m.source = ModelSource::from_url(file && file->url ? *file->url : std::string(), file ? file->sha256 : std::nullopt);
  m.size_bytes = file ? file->size_bytes : 0;
  m.size_mb = m.size_bytes >> 20;
  m.engine_type = EngineType::TranscribeCpp;
  m.accuracy_score = e.accuracy_score;
  m.speed_score = e.speed_score;
  m.supports_streaming = e.streaming;
  m.supports_translation = e.translate;
  m.supports_language_detection = e.lang_detect;
  m.is_recommended = e.recommended;
  m.supported_languages = normalize_languages(e.languages);
  m.supports_language_selection = m.supported_languages.size() > 1;
  m.coming_soon = e.coming_soon;
  m.engine = speech_engine_for_id(m.id);
  return m;
}

}  // namespace vireth::model
