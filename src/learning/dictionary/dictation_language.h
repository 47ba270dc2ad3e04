// The language of a dictation and the match options the dictionary uses for it: the selected
// language mapped onto what the speech model in use supports, and that model's own languages,
// which the options use when the language is chosen automatically.
//
// Thread rules: pure, apart from what the callbacks of `DictationModels` read.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "learning/dictionary/words.h"

namespace vireth::dictionary {

// A speech model as the model manager records it.
struct SpeechModelLanguages {
  std::vector<std::string> languages;
  bool detects_language = false;
};

// What the transcription and model managers report. Filled by `dictation_match_options` in
// src/dictation/actions/post_process_step.cpp.
struct DictationModels {
  // The model the transcription manager has loaded; none when none is.
  std::optional<std::string> loaded_model;
  // The model manager's record of a model; none when it is not in its list.
  std::function<std::optional<SpeechModelLanguages>(std::string_view id)> find_model;
};

// The loaded model's record, else the selected model's; none when the model manager has neither.
std::optional<SpeechModelLanguages> dictation_model(std::string_view selected_model, const DictationModels& models);
// The selected language mapped onto a language the model supports; unchanged when the model is
// not known.
std::string dictation_language(std::string_view selected_language, std::string_view selected_model,
                               const DictationModels& models);
// The model's language codes; empty when the model is not known.
std::vector<std::string> model_languages(std::string_view selected_model, const DictationModels& models);
MatchOptions dictation_match_options(std::string_view selected_language, std::string_view selected_model,
                                     const DictationModels& models);

}  // namespace vireth::dictionary
