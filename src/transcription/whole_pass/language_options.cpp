// Engine language options.
#include "transcription/whole_pass/language_options.h"

#include <algorithm>

namespace vireth::whole_pass {

LanguageOptions engine_language_options(bool translate_to_english, const std::string& language,
                                        std::span<const std::string> model_languages, bool model_translates) {
  LanguageOptions out;
  if (language != "auto") {
    const std::string code = (language == "zh-Hans" || language == "zh-Hant") ? "zh" : language;
    if (std::find(model_languages.begin(), model_languages.end(), code) != model_languages.end()) out.language = code;
  }
  if (translate_to_english && model_translates && out.language != "en") {
    out.translate_to = "en";
    out.translating = true;
  }
  return out;
}

}  // namespace vireth::whole_pass
