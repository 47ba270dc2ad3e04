// Resolving the language code handed to a model.
#include "core/decode_config/model_language.h"

#include <set>

#include "core/catalog/catalog.h"
#include "core/decode_config/decode_config.h"

namespace vireth::decode_config {
namespace {

std::string_view base_of(std::string_view code) { return code.substr(0, code.find('-')); }
bool is_chinese_script(std::string_view code) { return code == "zh-Hans" || code == "zh-Hant"; }

}  // namespace

bool matches_streaming_model_languages(std::span<const std::string_view> languages, bool detects_language) {
  if (!detects_language || languages.empty()) return false;
  const auto* streaming = catalog::catalog_model_by_id(kStreamingModel);
  if (!streaming) return false;
  const std::set<std::string_view> mine(languages.begin(), languages.end());
  const std::set<std::string_view> reference(streaming->languages.begin(), streaming->languages.end());
  return mine == reference;
}

std::string resolve_model_language(std::string_view setting, std::span<const std::string_view> languages,
                                   bool detects_language) {
  if (languages.empty()) return std::string(setting);
  if (matches_streaming_model_languages(languages, detects_language)) {
    return is_chinese_script(setting) ? std::string(setting) : "auto";
  }
  if (setting != "auto") {
    for (const auto entry : languages) {
      if (base_of(entry) == base_of(setting)) return std::string(is_chinese_script(setting) ? setting : entry);
    }
  }
  if (detects_language) return "auto";
  for (const auto entry : languages) {
    if (base_of(entry) == "en") return std::string(entry);
  }
  if (is_chinese_script(languages.front())) return "zh";
  return std::string(languages.front());
}

}  // namespace vireth::decode_config
