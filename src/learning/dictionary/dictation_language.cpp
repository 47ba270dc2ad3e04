// The language of a dictation and its match options (see dictation_language.h).
#include "learning/dictionary/dictation_language.h"

#include "core/decode_config/model_language.h"

namespace vireth::dictionary {

std::optional<SpeechModelLanguages> dictation_model(std::string_view selected_model, const DictationModels& models) {
  if (!models.find_model) return std::nullopt;
  return models.find_model(models.loaded_model ? std::string_view(*models.loaded_model) : selected_model);
}

std::string dictation_language(std::string_view selected_language, std::string_view selected_model,
                               const DictationModels& models) {
  const auto model = dictation_model(selected_model, models);
  if (!model) return std::string(selected_language);
  const std::vector<std::string_view> languages(model->languages.begin(), model->languages.end());
  return decode_config::resolve_model_language(selected_language, languages, model->detects_language);
}

std::vector<std::string> model_languages(std::string_view selected_model, const DictationModels& models) {
  auto model = dictation_model(selected_model, models);
  return model ? std::move(model->languages) : std::vector<std::string>{};
}

MatchOptions dictation_match_options(std::string_view selected_language, std::string_view selected_model,
                                     const DictationModels& models) {
  const auto languages = model_languages(selected_model, models);
  return build_match_options(dictation_language(selected_language, selected_model, models), languages);
}

}  // namespace vireth::dictionary
