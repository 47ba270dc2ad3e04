// The English dictation flag.
#include "core/settings/english.h"

#include <atomic>

#include "core/catalog/catalog.h"
#include "core/decode_config/model_language.h"

namespace vireth::settings {
namespace {

std::atomic<bool> flag{false};

}  // namespace

std::string effective_language(const AppSettings& settings) {
  if (const auto* entry = catalog::catalog_model_by_id(settings.selected_model)) {
    if (!decode_config::matches_streaming_model_languages(entry->languages, entry->detects_language)) {
      return decode_config::resolve_model_language(settings.selected_language, entry->languages,
                                                   entry->detects_language);
    }
  }
  return settings.selected_language;
}

bool is_english_dictation(const AppSettings& settings) {
  const std::string effective = effective_language(settings);
  const auto first = std::string_view(effective).substr(0, effective.find_first_of("-_"));
  return first.size() == 2 && (first[0] == 'e' || first[0] == 'E') && (first[1] == 'n' || first[1] == 'N');
}

bool english_dictation() { return flag.load(std::memory_order_relaxed); }

void set_english_dictation(bool english) { flag.store(english, std::memory_order_relaxed); }

}  // namespace vireth::settings
