// What the settings read of the shipped catalogue: languages, language detection, whether a
// model is offered here, the model folder names of earlier releases and the preferred model.
#include <algorithm>

#include "core/catalog/catalog.h"

namespace vireth::catalog {
namespace {

// The settings' order of preference among the catalogue models (lower first).
struct Preference {
  std::string_view id;
  int rank;
};
constexpr Preference kPreferences[] = {
    {"vireth/parakeet-unified-en-0.6b/parakeet-unified-en-0.6b-Q8_0.gguf", 1},
    {"vireth/nemotron-3.5-asr-streaming-0.6b/nemotron-3.5-asr-streaming-0.6b-Q8_0.gguf", 2},
    {"vireth/parakeet-tdt_ctc-110m/parakeet-tdt_ctc-110m-Q8_0.gguf", 3},
};

// The slug: the catalogue id's last component, which was also the model's folder name.
std::string_view slug_of(std::string_view registry_id) {
  const auto first = registry_id.find('/');
  const auto second = registry_id.find('/', first + 1);
  return registry_id.substr(first + 1, second - first - 1);
}

}  // namespace

std::span<const CatalogModelFacts> catalog_models() {
  static const std::vector<CatalogModelFacts> models = [] {
    std::vector<CatalogModelFacts> out;
    for (const auto& e : catalog_entries()) {
      CatalogModelFacts m;
      m.id = e.id;
      m.legacy_folder = slug_of(e.id);
      m.languages.assign(e.languages.begin(), e.languages.end());
      m.has_language_list = !e.languages.empty();
      m.detects_language = e.lang_detect;
      m.offered_here = !e.coming_soon;
      for (const auto& p : kPreferences) {
        if (p.id == e.id) m.preference = p.rank;
      }
      out.push_back(std::move(m));
    }
    return out;
  }();
  return models;
}

const CatalogModelFacts* catalog_model_by_id(std::string_view id) {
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

const CatalogModelFacts& catalog_preferred_model() {
  const auto models = catalog_models();
  const CatalogModelFacts* best = &models.front();
  for (const auto& m : models) {
    if (m.preference && (!best->preference || *m.preference < *best->preference)) best = &m;
  }
  return *best;
}

}  // namespace vireth::catalog
