// Minimal form of the speech model catalogue: the four built-in engine models with what the
// settings code reads of them. The transcription-management code replaces this file in place
// with the full catalogue.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::catalog {

struct CatalogModel {
  std::string_view id;             // "vireth/<slug>/<file name>"
  std::string_view legacy_folder;  // the model folder name of earlier releases
  std::vector<std::string_view> languages;  // empty: the entry has no language list
  bool has_language_list = true;
  bool detects_language = false;
  bool offered_here = true;        // offered on this system
  std::optional<int> preference;   // lower is preferred; none after all others
};

// Built once on first use, then only read.
std::span<const CatalogModel> catalog_models();
const CatalogModel* catalog_model_by_id(std::string_view id);
// The catalogue model whose legacy folder F makes `stored` exactly F + "/" + one file name.
std::optional<std::string> catalog_model_for_legacy_path(std::string_view stored);
bool catalog_knows_model(std::string_view stored);
// The lowest preference number wins; entries without one come last; ties keep catalogue order.
const CatalogModel& catalog_preferred_model();

}  // namespace vireth::catalog
