// Minimal form of the speech model catalogue (see catalog.h).
#include "catalog/catalog.h"

namespace vireth::catalog {

std::span<const CatalogModel> catalog_models() {
  static const std::vector<CatalogModel> models = {
      {"vireth/parakeet-unified-en-0.6b/parakeet-unified-en-0.6b-Q8_0.gguf", "parakeet-unified-en-0.6b",
       {"en"}, true, false, true, 1},
      {"vireth/parakeet-tdt_ctc-110m/parakeet-tdt_ctc-110m-Q8_0.gguf", "parakeet-tdt_ctc-110m",
       {"en"}, true, false, true, 3},
      {"vireth/nemotron-3.5-asr-streaming-0.6b/nemotron-3.5-asr-streaming-0.6b-Q8_0.gguf",
       "nemotron-3.5-asr-streaming-0.6b",
       {"en", "de", "es", "fr", "it", "pt", "nl", "no", "sv", "da", "fi", "pl", "cs", "ru", "uk"},
       true, true, true, 2},
      {"vireth/whisper-large-v3-turbo/whisper-large-v3-turbo-Q8_0.gguf", "whisper-large-v3-turbo",
       {"en", "zh", "de", "es", "ru", "ko", "fr", "ja", "pt", "tr", "pl", "ca", "nl", "ar", "sv", "it",
        "id", "hi", "fi", "vi", "he", "uk", "el", "ms", "cs", "ro", "da", "hu", "ta", "no"},
       true, true, true, std::nullopt},
  };
  return models;
}

const CatalogModel* catalog_model_by_id(std::string_view id) {
  for (const auto& m : catalog_models()) {
    if (m.id == id) return &m;
  }
  return nullptr;
}

std::optional<std::string> catalog_model_for_legacy_path(std::string_view stored) {
  const auto slash = stored.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto folder = stored.substr(0, slash);
  const auto file = stored.substr(slash + 1);
  if (file.empty() || file.find('/') != std::string_view::npos) return std::nullopt;
  for (const auto& m : catalog_models()) {
    if (m.legacy_folder == folder) return std::string(m.id);
  }
  return std::nullopt;
}

bool catalog_knows_model(std::string_view stored) { return catalog_model_for_legacy_path(stored).has_value(); }

const CatalogModel& catalog_preferred_model() {
  const auto models = catalog_models();
  const CatalogModel* best = &models.front();
  for (const auto& m : models) {
    if (m.preference && (!best->preference || *m.preference < *best->preference)) best = &m;
  }
  return *best;
}

}  // namespace vireth::catalog
